// The section and field tables of the configuration block. Order matters everywhere: a field's
// position is the sum of the widths before it in its list (hidden fields included), and sections
// are loaded, listed and looked up in table order.
#include "bootcfgeditor/ConfigTables.h"

namespace bootcfg {

namespace {

// Row 1, mac: id 0, 8 bytes.
const ConfigField kMacFields[] = {
    {"tid", "Quendal MAC range ID", 24, FIELD_HEX | FIELD_SWAP},
    {"cid", "Pelloni MAC range ID", 24, FIELD_DEC | FIELD_SWAP},
};

// Row 2, mult: id 1, 4 bytes.
const ConfigField kMultFields[] = {
    {"l", "RUN Clock = 13Mhz x l", 5, FIELD_DEC},
    {"n", "Turbo Clock = RUN x n/2", 4, FIELD_DEC},
    {"t", "Turbo Enable", 1, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9},
    {"b", "Fast BUS", 1, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9},
    {"a", "Alternate Mem Clock", 1, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9},
    {"k1db2", "SDRAMClk/2", 1, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9},
    {"k0db2", "FlashClk/2", 1, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9},
    {"k0db4", "FlashClk/4", 1, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9},
    {"ht", "HalfTurbo Enable", 1, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9},
    {"hss", "System Bus-Clock", 2, FIELD_DEC | HIDE_P17},
    {"sflfs", "SRAM Clock", 2, FIELD_DEC | HIDE_P17},
    {"smcfs", "Static Memory Controller Clock", 3, FIELD_DEC | HIDE_P17},
    {"dfclkdiv", "Static Memory Clock Divider", 3, FIELD_DEC | HIDE_P17},
    {"dmcfs", "Dynamic Memory Controller Clock", 3, FIELD_DEC | HIDE_P17},
};

// Row 3, ip: id 2, 12 bytes.
const ConfigField kIpFields[] = {
    {"ip", "IP address", 32, FIELD_IPV4},
    {"subnet", "Subnet Mask", 32, FIELD_IPV4},
    {"dhcp", "Use DHCP Server", 1, FIELD_DEC},
};

// Row 4, boot: id 3, 12 bytes.
const ConfigField kBootFields[] = {
    {"delay", "User key press delay", 8, FIELD_DEC},
    {"gpio", "Boot/Download select gpio", 7, FIELD_DEC},
    {"sel", "0=Use Serial 1=Use gpio for boot/download select", 1, FIELD_DEC},
    {"dl", "Download IMAGE by default action when sel=0", 1, FIELD_DEC},
    {"silent", "In silent mode bootloader does not output anything", 1, FIELD_DEC},
    {"dltype", "Download via: 0=Ethernet,1=USBC,2=SDCard", 3, FIELD_DEC},
    {"gpiopolinv", "Boot/Download gpio polarity inversion", 1, FIELD_DEC},
    {"imgcrcenable", "Calculate Image CRC and perform failure action", 1, FIELD_DEC},
    {"dlonerror", "Start download if launching the image failed.", 1, FIELD_DEC},
    {"res", "res", 8, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_P17},
    {"breakchar1", "1st Char used to enter Bootloader Menu", 8, FIELD_HEX},
    {"breakchar2", "2nd Char used to enter Bootloader Menu", 8, FIELD_HEX},
    {"breakchar3", "3rd Char used to enter Bootloader Menu", 8, FIELD_HEX},
    {"breakchar4", "4th Char used to enter Bootloader Menu", 8, FIELD_HEX},
    {"imgcrcaction", "On CRC error: 0:Warn/Boot 1:Halt 2:Try next", 4, FIELD_DEC},
    {"res", "res", 28, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_P17},
};

// Row 5, boot: id 3, 12 bytes.
const ConfigField kBootA9Fields[] = {
    {"delay", "User key press delay", 8, FIELD_DEC},
    {"gpio", "Boot/Download select gpio", 7, FIELD_DEC},
    {"sel", "0=Use Serial 1=Use gpio for boot/download select", 1, FIELD_DEC},
    {"dl", "Download IMAGE by default action when sel=0", 1, FIELD_DEC},
    {"silent", "In silent mode bootloader does not output anything", 1, FIELD_DEC},
    {"dltype", "Download via: 0=Ethernet,1=USBC,2=SDCard", 3, FIELD_DEC},
    {"gpiopolinv", "Boot/Download gpio polarity inversion", 1, FIELD_DEC},
    {"imgcrcenable", "Calculate Image CRC and perform failure action", 1, FIELD_DEC},
    {"usbhs", "Enable USB Highspeed while downloading", 1,
     FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_P17},
    {"res1", "res", 8, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_A9R1 | HIDE_A9R2},
    {"breakchar1", "1st Char used to enter Bootloader Menu", 8, FIELD_HEX},
    {"breakchar2", "2nd Char used to enter Bootloader Menu", 8, FIELD_HEX},
    {"breakchar3", "3rd Char used to enter Bootloader Menu", 8, FIELD_HEX},
    {"breakchar4", "4th Char used to enter Bootloader Menu", 8, FIELD_HEX},
    {"imgcrcaction", "On CRC error: 0: Warn, Boot 1: Halt", 4, FIELD_DEC},
    {"res2", "res", 28, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_A9R1 | HIDE_A9R2},
};

// Row 6, ser: id 4, 12 bytes.
const ConfigField kSerFields[] = {
    {"port", "UART port (ffuart=0x40100000, btuart=0x40200000)", 32,
     FIELD_HEX | HIDE_A9R1 | HIDE_A9R2},
    {"speed", "Baud rate", 32, FIELD_DEC},
    {"keep", "Eboot keeps UART enabled at exit", 1, FIELD_DEC},
};

// Row 7, ser: id 4, 12 bytes.
const ConfigField kSerA9Fields[] = {
    {"port", "UART port (1=UART_A, 2=UART_B, 3=UART_C)", 8,
     FIELD_HEX | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_P17},
    {"pinmux", "UART pinmux config number (0=Quendal Default)", 8, FIELD_HEX},
    {"res", "res", 16, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_A9R1 | HIDE_A9R2},
    {"speed", "Baud rate", 32, FIELD_DEC},
    {"keep", "Eboot keeps UART enabled at exit", 1, FIELD_DEC},
};

// Row 8, loc: id 5, 24 bytes.
const ConfigField kLocFields[] = {
    {"imgstart", "Address of IMAGE in Flash", 32, FIELD_HEX},
    {"regstart", "Address of Registry in Flash", 32, FIELD_HEX},
    {"regsize", "Maximum Size of 1 Registry copy (There are 2)", 32, FIELD_HEX},
    {"bl2start", "Addr of 2nd Bootloader in Flash if FailSafe enabled", 32, FIELD_HEX},
    {"res", "res", 64, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_P17},
};

// Row 9, gpio: id 6, 72 bytes. This list is used on P17 only (see kGpioPullFields).
const ConfigField kGpioFields[] = {
    {"gpdr0", "GPIO Direction ( 31: 0) 0=In 1=Out", 32, FIELD_HEX},
    {"gpdr1", "GPIO Direction ( 63:32) 0=In 1=Out", 32, FIELD_HEX},
    {"gpdr2", "GPIO Direction ( 95:64) 0=In 1=Out", 32, FIELD_HEX},
    {"gpdr3", "GPIO Direction (120:96) 0=In 1=Out", 32, FIELD_HEX},
    {"gplr0", "GPIO Level ( 31: 0)", 32, FIELD_HEX},
    {"gplr1", "GPIO Level ( 63:32)", 32, FIELD_HEX},
    {"gplr2", "GPIO Level ( 95:64)", 32, FIELD_HEX},
    {"gplr3", "GPIO Level (120:96)", 32, FIELD_HEX},
    {"gafr0_l", "GPIO AltFn ( 15:  0)", 32, FIELD_HEX | HIDE_P2 | HIDE_P8 | HIDE_P9},
    {"gafr0_u", "GPIO AltFn ( 31: 16)", 32, FIELD_HEX | HIDE_P2 | HIDE_P8 | HIDE_P9},
    {"gafr1_l", "GPIO AltFn ( 47: 32)", 32, FIELD_HEX | HIDE_P2 | HIDE_P8 | HIDE_P9},
    {"gafr1_u", "GPIO AltFn ( 63: 48)", 32, FIELD_HEX | HIDE_P2 | HIDE_P8 | HIDE_P9},
    {"gafr2_l", "GPIO AltFn ( 79: 64)", 32, FIELD_HEX | HIDE_P2 | HIDE_P8 | HIDE_P9},
    {"gafr2_u", "GPIO AltFn ( 95: 80)", 32, FIELD_HEX | HIDE_P2 | HIDE_P8 | HIDE_P9},
    {"gafr3_l", "GPIO AltFn (111: 96)", 32, FIELD_HEX | HIDE_P2 | HIDE_P8 | HIDE_P9},
    {"gafr3_u", "GPIO AltFn (120:112)", 32, FIELD_HEX | HIDE_P2 | HIDE_P8 | HIDE_P9},
};

// Row 10, msc: id 7, 72 bytes: six blocks of 12 bytes, one per static chip select 0 to 5, the
// digit of the chip select leading each key.
const ConfigField kMscFields[] = {
    {"0type", "Memory Type (0=ROM, 1=SRAM, 2=BURST4, 3=BURST8, 4=VLIO)", 16, FIELD_DEC},
    {"0buswidth", "Bus Width (0=32Bit, 1=16Bit)", 16, FIELD_DEC},
    {"0timing1", "Timing1 (Type Specific)", 16, FIELD_DEC},
    {"0timing2", "Timing2 (Type Specific)", 16, FIELD_DEC},
    {"0recovery", "Recovery between Accesses", 16, FIELD_DEC},
    {"0buffer", "Return Data Buffer/Streaming", 8, FIELD_DEC},
    {"0res", "Reserved", 8, FIELD_DEC},
    {"1type", "Memory Type (0=ROM, 1=SRAM, 2=BURST4, 3=BURST8, 4=VLIO)", 16, FIELD_DEC},
    {"1buswidth", "Bus Width (0=32Bit, 1=16Bit)", 16, FIELD_DEC},
    {"1timing1", "Timing1 (Type Specific)", 16, FIELD_DEC},
    {"1timing2", "Timing2 (Type Specific)", 16, FIELD_DEC},
    {"1recovery", "Recovery between Accesses", 16, FIELD_DEC},
    {"1buffer", "Return Data Buffer/Streaming", 8, FIELD_DEC},
    {"1res", "Reserved", 8, FIELD_DEC},
    {"2type", "Memory Type (0=ROM, 1=SRAM, 2=BURST4, 3=BURST8, 4=VLIO)", 16, FIELD_DEC},
    {"2buswidth", "Bus Width (0=32Bit, 1=16Bit)", 16, FIELD_DEC},
    {"2timing1", "Timing1 (Type Specific)", 16, FIELD_DEC},
    {"2timing2", "Timing2 (Type Specific)", 16, FIELD_DEC},
    {"2recovery", "Recovery between Accesses", 16, FIELD_DEC},
    {"2buffer", "Return Data Buffer/Streaming", 8, FIELD_DEC},
    {"2res", "Reserved", 8, FIELD_DEC},
    {"3type", "Memory Type (0=ROM, 1=SRAM, 2=BURST4, 3=BURST8, 4=VLIO)", 16, FIELD_DEC},
    {"3buswidth", "Bus Width (0=32Bit, 1=16Bit)", 16, FIELD_DEC},
    {"3timing1", "Timing1 (Type Specific)", 16, FIELD_DEC},
    {"3timing2", "Timing2 (Type Specific)", 16, FIELD_DEC},
    {"3recovery", "Recovery between Accesses", 16, FIELD_DEC},
    {"3buffer", "Return Data Buffer/Streaming", 8, FIELD_DEC},
    {"3res", "Reserved", 8, FIELD_DEC},
    {"4type", "Memory Type (0=ROM, 1=SRAM, 2=BURST4, 3=BURST8, 4=VLIO)", 16, FIELD_DEC},
    {"4buswidth", "Bus Width (0=32Bit, 1=16Bit)", 16, FIELD_DEC},
    {"4timing1", "Timing1 (Type Specific)", 16, FIELD_DEC},
    {"4timing2", "Timing2 (Type Specific)", 16, FIELD_DEC},
    {"4recovery", "Recovery between Accesses", 16, FIELD_DEC},
    {"4buffer", "Return Data Buffer/Streaming", 8, FIELD_DEC},
    {"4res", "Reserved", 8, FIELD_DEC},
    {"5type", "Memory Type (0=ROM, 1=SRAM, 2=BURST4, 3=BURST8, 4=VLIO)", 16, FIELD_DEC},
    {"5buswidth", "Bus Width (0=32Bit, 1=16Bit)", 16, FIELD_DEC},
    {"5timing1", "Timing1 (Type Specific)", 16, FIELD_DEC},
    {"5timing2", "Timing2 (Type Specific)", 16, FIELD_DEC},
    {"5recovery", "Recovery between Accesses", 16, FIELD_DEC},
    {"5buffer", "Return Data Buffer/Streaming", 8, FIELD_DEC},
    {"5res", "Reserved", 8, FIELD_DEC},
};

// Row 11, hw: id 8, 8 bytes.
const ConfigField kHwFields[] = {
    {"vermaj", "Major Version", 16, FIELD_DEC},
    {"vermin", "Minor Version", 16, FIELD_DEC},
    {"variant", "Variant Number (stuffing options)", 16, FIELD_DEC},
    {"prodid", "Product ID", 16, FIELD_DEC},
};

// Row 12, dbg: id 9, 4 bytes.
const ConfigField kDbgFields[] = {
    {"serial", "Debug Serial Output", 1, FIELD_DEC},
    {"regread", "Read from persistent Registry", 1, FIELD_DEC},
    {"regwrite", "Write to persistent Registry", 1, FIELD_DEC},
};

// Row 13, mbs: id 10, 16 bytes.
const ConfigField kMbsFields[] = {
    {"mdl", "MD<15:0>", 4, FIELD_DEC},
    {"mdh", "MD<31:16>", 4, FIELD_DEC},
    {"cas", "SDCAS", 4, FIELD_DEC},
    {"ras", "SDRAS", 4, FIELD_DEC},
    {"clk0", "SDCLK<0>", 4, FIELD_DEC},
    {"clk1", "SDCLK<1>", 4, FIELD_DEC},
    {"clk2", "SDCLK<2>", 4, FIELD_DEC},
    {"cke1", "SDCKE", 4, FIELD_DEC},
    {"rdnwr", "RDnWR", 4, FIELD_DEC},
    {"sdcas_delay", "Reserved (do not change)", 4, FIELD_DEC},
    {"oe", "nOE", 4, FIELD_DEC},
    {"we", "nWE", 4, FIELD_DEC},
    {"sdcs10", "SDCS<1:0>", 4, FIELD_DEC},
    {"sdcs32", "SDCS<3:2>", 4, FIELD_DEC},
    {"dqm10", "DQM<1:0>", 4, FIELD_DEC},
    {"dqm32", "DQM<3:2>", 4, FIELD_DEC},
    {"ma25", "MA<25>", 4, FIELD_DEC},
    {"clk3", "SDCLK<3>", 4, FIELD_DEC},
    {"cs0", "nCS<0>", 4, FIELD_DEC},
    {"cs1", "nCS<1>", 4, FIELD_DEC},
    {"cs2", "nCS<2>", 4, FIELD_DEC},
    {"cs3", "nCS<3>", 4, FIELD_DEC},
    {"cs4", "nCS<4>", 4, FIELD_DEC},
    {"cs5", "nCS<5>", 4, FIELD_DEC},
    {"ma0", "MA<0>", 4, FIELD_DEC},
    {"ma1", "MA<1>", 4, FIELD_DEC},
    {"ma92", "MA<9:2>", 4, FIELD_DEC},
    {"ma2010", "MA<20:10>", 4, FIELD_DEC},
    {"ma21", "MA<21>", 4, FIELD_DEC},
    {"ma22", "MA<22>", 4, FIELD_DEC},
    {"ma23", "MA<23>", 4, FIELD_DEC},
    {"ma24", "MA<24>", 4, FIELD_DEC},
};

// Row 14, ss: id 11, 52 bytes.
const ConfigField kSsFields[] = {
    {"fileaddr", "FlashAddress with SplashScreen Data", 32, FIELD_HEX},
    {"filesize", "Size of SplashScreen Data", 32, FIELD_DEC},
    {"enable", "Enable SplashScreen", 1, FIELD_DEC},
    {"dbginfo", "Enable DebugInfos", 1, FIELD_DEC},
    {"res", "Reserved Flags", 30, FIELD_HEX},
    {"width", "Display Width", 16, FIELD_DEC},
    {"height", "Display Height", 16, FIELD_DEC},
    {"bpp", "BitsPerPixel", 8, FIELD_DEC},
    {"ldds", "LCD Lines Used", 8, FIELD_DEC},
    {"type", "Display Type (0=Passive, 1=Active)", 4, FIELD_DEC},
    {"color", "0=Mono, 1=Color", 1, FIELD_DEC},
    {"dual", "0=SinglePanel, 1=DualPanel", 1, FIELD_DEC},
    {"overlay", "Overlay Enable", 1, FIELD_DEC},
    {"dpc", "Double Pixel Clock", 1, FIELD_DEC},
    {"pcp", "Pixel Clock Polarity", 1, FIELD_DEC},
    {"oep", "Output Enable Polarity", 1, FIELD_DEC},
    {"hsp", "Horizontal Sync Polarity", 1, FIELD_DEC},
    {"vsp", "Vertical Sync Polarity", 1, FIELD_DEC},
    {"bs", "LCD Buffer Strength", 4, FIELD_DEC},
    {"pclk", "PixelClock (in Hz)", 32, FIELD_DEC},
    {"hsw", "Horizontal Sync Width", 8, FIELD_DEC},
    {"vsw", "Vertical Sync Width", 8, FIELD_DEC},
    {"blw", "Begin of Line Width", 16, FIELD_DEC},
    {"elw", "End of Line Width", 16, FIELD_DEC},
    {"bfw", "Begin of Frame Width", 16, FIELD_DEC},
    {"efw", "End of Frame Width", 16, FIELD_DEC},
    {"acb", "AC Bias Frequency", 16, FIELD_DEC},
    {"disp_gpio", "Display On/Off Gpio", 8, FIELD_DEC},
    {"bl_gpio", "BackLight On/Off Gpio", 8, FIELD_DEC},
    {"dispondelay", "Display On Delay (ms)", 16, FIELD_DEC},
    {"disp_pol", "Display On/Off polarity", 1, FIELD_DEC},
    {"bl_pol", "BackLight On/Off polarity", 1, FIELD_DEC},
    {"pcddiv", "Enable Pixel Clock PreDivider", 1, FIELD_DEC},
    {"res", "Reserved Flags", 29, FIELD_HEX},
    {"fbaddr", "Phys FrameBuffer,Palette and Descr Address (0=Auto)", 32, FIELD_HEX},
    {"edidaddr", "i2c address of the EDID EEPROM (0..0x7f)", 7, FIELD_HEX},
    {"edidenable", "enable read from EDID EEPROM", 1, FIELD_DEC},
};

// Row 15, pex: id 13, 12 bytes.
const ConfigField kPexFields[] = {
    {"l2enable", "L2 Cache Enable", 1, FIELD_DEC | HIDE_P8 | HIDE_P9 | HIDE_P17},
    {"mpenable", "MultiProcessor Enable", 1, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_P17},
    {"wdenable", "WatchDog Enable", 1, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_P17},
    {"res1", "reserved", 29, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_P17},
    {"ram", "RAM Size in MB", 16, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_P17},
    {"carveout", "Carve Out Size in MB", 16, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_P17},
    {"res3", "reserved", 32, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_P17},
};

// Row 16, pt: id 12, 4 bytes.
const ConfigField kPtFields[] = {
    {"testday", "Day# since 0", 23, FIELD_DEC},
    {"testing", "ProdTest Mode", 1, FIELD_DEC},
    {"testver", "Tester Version", 8, FIELD_DEC},
};

// Row 17, karg: id 14, 256 bytes.
const ConfigField kKargFields[] = {
    {"arg", "Kernel Arguments (E.g. cmdline for Linux)", 0, FIELD_TEXT},
};

// Row 18, sd: id 15, 8 bytes.
const ConfigField kSdFields[] = {
    {"clkgpio", "SD Clk Gpio Number", 8, FIELD_DEC | HIDE_P17},
    {"cmdgpio", "SD Cmd Gpio Number", 8, FIELD_DEC | HIDE_P17},
    {"dat0gpio", "SD Dat0 Gpio Number", 8, FIELD_DEC | HIDE_P17},
    {"dat1gpio", "SD Dat1 Gpio Number (255 if not used)", 8, FIELD_DEC | HIDE_P17},
    {"dat2gpio", "SD Dat2 Gpio Number (255 if not used)", 8, FIELD_DEC | HIDE_P17},
    {"dat3gpio", "SD Dat3 Gpio Number (255 if not used)", 8, FIELD_DEC | HIDE_P17},
    {"cdgpio", "SD Card Detect Gpio Number (255 if not used)", 8, FIELD_DEC},
    {"cdpol", "SD Card Detect Polarity", 1, FIELD_DEC},
    {"drive", "SD Signal Drive Strength", 3, FIELD_DEC | HIDE_P17},
    {"res", "Reserved", 4, FIELD_DEC | HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_P17},
};
const char kPullDescription[] = "0:Float, 1:PullD, 2:PullU, 3:ResetVal";

// Rows 4 and 5 (and 6 and 7) are one entry each, described once for the older cores and once for
// the Cortex-A9; on any processor at most one of a pair is offered.
const uint16_t kOlderCores = HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_P17;
const uint16_t kCortexA9 = HIDE_A9R1 | HIDE_A9R2;

template <size_t N> inline uint16_t CountOf(const ConfigField (&)[N])
{
    return static_cast<uint16_t>(N);
}

} // namespace

const ConfigSection kConfigSections[kSectionCount] = {
    {"mac", "Ethernet MAC Address", kMacFields, CountOf(kMacFields), 8, kIdMac, 0},
    {"mult", "Clocks Multipliers", kMultFields, CountOf(kMultFields), 4, kIdMult, HIDE_A9R1},
    {"ip", "IP Config", kIpFields, CountOf(kIpFields), 12, kIdIp, 0},
    {"boot", "Boot Config", kBootFields, CountOf(kBootFields), 12, kIdBoot, kCortexA9},
    {"boot", "Boot Config", kBootA9Fields, CountOf(kBootA9Fields), 12, kIdBoot, kOlderCores},
    {"ser", "Serial Port Config", kSerFields, CountOf(kSerFields), 12, kIdSer, kCortexA9},
    {"ser", "Serial Port Config", kSerA9Fields, CountOf(kSerA9Fields), 12, kIdSer, kOlderCores},
    {"loc", "Flash Locations (Layout)", kLocFields, CountOf(kLocFields), 24, kIdLoc, HIDE_A9R1},
    {"gpio", "GPIOs Config", kGpioFields, CountOf(kGpioFields), 72, kIdGpio, HIDE_A9R1},
    {"msc", "Static ChipSelect Timings", kMscFields, CountOf(kMscFields), 72, kIdMsc,
     HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_A9R1},
    {"hw", "HW Version", kHwFields, CountOf(kHwFields), 8, kIdHw, 0},
    {"dbg", "Debug Config", kDbgFields, CountOf(kDbgFields), 4, kIdDbg, 0},
    {"mbs", "Memory Buffer Stength", kMbsFields, CountOf(kMbsFields), 16, kIdMbs,
     HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_A9R1},
    {"ss", "SplasScreen Config", kSsFields, CountOf(kSsFields), 52, kIdSs, 0},
    {"pex", "Processor Extentions", kPexFields, CountOf(kPexFields), 12, kIdPex,
     HIDE_P8 | HIDE_P9 | HIDE_P17},
    {"pt", "Production Tester", kPtFields, CountOf(kPtFields), 4, kIdPt,
     HIDE_P2 | HIDE_P8 | HIDE_P9 | HIDE_P17 | HIDE_A9R1},
    {"karg", "Kernel Arguments", kKargFields, CountOf(kKargFields), 256, kIdKarg, 0},
    {"sd", "SD Card Config", kSdFields, CountOf(kSdFields), 8, kIdSd, 0},
};

const ConfigField kGpioPullFields[] = {
    {"gpdr0", "GPIO Direction ( 31: 0) 0=In 1=Out", 32, FIELD_HEX},
    {"gpdr1", "GPIO Direction ( 63:32) 0=In 1=Out", 32, FIELD_HEX},
    {"gpdr2", "GPIO Direction ( 95:64) 0=In 1=Out", 32, FIELD_HEX},
    {"gpdr3", "GPIO Direction (120:96) 0=In 1=Out", 32, FIELD_HEX},
    {"gplr0", "GPIO Level ( 31: 0)", 32, FIELD_HEX},
    {"gplr1", "GPIO Level ( 63:32)", 32, FIELD_HEX},
    {"gplr2", "GPIO Level ( 95:64)", 32, FIELD_HEX},
    {"gplr3", "GPIO Level (120:96)", 32, FIELD_HEX},
    {"mfppull_0", kPullDescription, 2, FIELD_DEC},
    {"mfppull_1", kPullDescription, 2, FIELD_DEC},
    {"mfppull_2", kPullDescription, 2, FIELD_DEC},
    {"mfppull_3", kPullDescription, 2, FIELD_DEC},
    {"mfppull_4", kPullDescription, 2, FIELD_DEC},
    {"mfppull_5", kPullDescription, 2, FIELD_DEC},
    {"mfppull_6", kPullDescription, 2, FIELD_DEC},
    {"mfppull_7", kPullDescription, 2, FIELD_DEC},
    {"mfppull_8", kPullDescription, 2, FIELD_DEC},
    {"mfppull_9", kPullDescription, 2, FIELD_DEC},
    {"mfppull_10", kPullDescription, 2, FIELD_DEC},
    {"mfppull_11", kPullDescription, 2, FIELD_DEC},
    {"mfppull_12", kPullDescription, 2, FIELD_DEC},
    {"mfppull_13", kPullDescription, 2, FIELD_DEC},
    {"mfppull_14", kPullDescription, 2, FIELD_DEC},
    {"mfppull_15", kPullDescription, 2, FIELD_DEC},
    {"mfppull_16", kPullDescription, 2, FIELD_DEC},
    {"mfppull_17", kPullDescription, 2, FIELD_DEC},
    {"mfppull_18", kPullDescription, 2, FIELD_DEC},
    {"mfppull_19", kPullDescription, 2, FIELD_DEC},
    {"mfppull_20", kPullDescription, 2, FIELD_DEC},
    {"mfppull_21", kPullDescription, 2, FIELD_DEC},
    {"mfppull_22", kPullDescription, 2, FIELD_DEC},
    {"mfppull_23", kPullDescription, 2, FIELD_DEC},
    {"mfppull_24", kPullDescription, 2, FIELD_DEC},
    {"mfppull_25", kPullDescription, 2, FIELD_DEC},
    {"mfppull_26", kPullDescription, 2, FIELD_DEC},
    {"mfppull_27", kPullDescription, 2, FIELD_DEC},
    {"mfppull_28", kPullDescription, 2, FIELD_DEC},
    {"mfppull_29", kPullDescription, 2, FIELD_DEC},
    {"mfppull_30", kPullDescription, 2, FIELD_DEC},
    {"mfppull_31", kPullDescription, 2, FIELD_DEC},
    {"mfppull_32", kPullDescription, 2, FIELD_DEC},
    {"mfppull_33", kPullDescription, 2, FIELD_DEC},
    {"mfppull_34", kPullDescription, 2, FIELD_DEC},
    {"mfppull_35", kPullDescription, 2, FIELD_DEC},
    {"mfppull_36", kPullDescription, 2, FIELD_DEC},
    {"mfppull_37", kPullDescription, 2, FIELD_DEC},
    {"mfppull_38", kPullDescription, 2, FIELD_DEC},
    {"mfppull_39", kPullDescription, 2, FIELD_DEC},
    {"mfppull_40", kPullDescription, 2, FIELD_DEC},
    {"mfppull_41", kPullDescription, 2, FIELD_DEC},
    {"mfppull_42", kPullDescription, 2, FIELD_DEC},
    {"mfppull_43", kPullDescription, 2, FIELD_DEC},
    {"mfppull_44", kPullDescription, 2, FIELD_DEC},
    {"mfppull_45", kPullDescription, 2, FIELD_DEC},
    {"mfppull_46", kPullDescription, 2, FIELD_DEC},
    {"mfppull_47", kPullDescription, 2, FIELD_DEC},
    {"mfppull_48", kPullDescription, 2, FIELD_DEC},
    {"mfppull_49", kPullDescription, 2, FIELD_DEC},
    {"mfppull_50", kPullDescription, 2, FIELD_DEC},
    {"mfppull_51", kPullDescription, 2, FIELD_DEC},
    {"mfppull_52", kPullDescription, 2, FIELD_DEC},
    {"mfppull_53", kPullDescription, 2, FIELD_DEC},
    {"mfppull_54", kPullDescription, 2, FIELD_DEC},
    {"mfppull_55", kPullDescription, 2, FIELD_DEC},
    {"mfppull_56", kPullDescription, 2, FIELD_DEC},
    {"mfppull_57", kPullDescription, 2, FIELD_DEC},
    {"mfppull_58", kPullDescription, 2, FIELD_DEC},
    {"mfppull_59", kPullDescription, 2, FIELD_DEC},
    {"mfppull_60", kPullDescription, 2, FIELD_DEC},
    {"mfppull_61", kPullDescription, 2, FIELD_DEC},
    {"mfppull_62", kPullDescription, 2, FIELD_DEC},
    {"mfppull_63", kPullDescription, 2, FIELD_DEC},
    {"mfppull_64", kPullDescription, 2, FIELD_DEC},
    {"mfppull_65", kPullDescription, 2, FIELD_DEC},
    {"mfppull_66", kPullDescription, 2, FIELD_DEC},
    {"mfppull_67", kPullDescription, 2, FIELD_DEC},
    {"mfppull_68", kPullDescription, 2, FIELD_DEC},
    {"mfppull_69", kPullDescription, 2, FIELD_DEC},
    {"mfppull_70", kPullDescription, 2, FIELD_DEC},
    {"mfppull_71", kPullDescription, 2, FIELD_DEC},
    {"mfppull_72", kPullDescription, 2, FIELD_DEC},
    {"mfppull_73", kPullDescription, 2, FIELD_DEC},
    {"mfppull_74", kPullDescription, 2, FIELD_DEC},
    {"mfppull_75", kPullDescription, 2, FIELD_DEC},
    {"mfppull_76", kPullDescription, 2, FIELD_DEC},
    {"mfppull_77", kPullDescription, 2, FIELD_DEC},
    {"mfppull_78", kPullDescription, 2, FIELD_DEC},
    {"mfppull_79", kPullDescription, 2, FIELD_DEC},
    {"mfppull_80", kPullDescription, 2, FIELD_DEC},
    {"mfppull_81", kPullDescription, 2, FIELD_DEC},
    {"mfppull_82", kPullDescription, 2, FIELD_DEC},
    {"mfppull_83", kPullDescription, 2, FIELD_DEC},
    {"mfppull_84", kPullDescription, 2, FIELD_DEC},
    {"mfppull_85", kPullDescription, 2, FIELD_DEC},
    {"mfppull_86", kPullDescription, 2, FIELD_DEC},
    {"mfppull_87", kPullDescription, 2, FIELD_DEC},
    {"mfppull_88", kPullDescription, 2, FIELD_DEC},
    {"mfppull_89", kPullDescription, 2, FIELD_DEC},
    {"mfppull_90", kPullDescription, 2, FIELD_DEC},
    {"mfppull_91", kPullDescription, 2, FIELD_DEC},
    {"mfppull_92", kPullDescription, 2, FIELD_DEC},
    {"mfppull_93", kPullDescription, 2, FIELD_DEC},
    {"mfppull_94", kPullDescription, 2, FIELD_DEC},
    {"mfppull_95", kPullDescription, 2, FIELD_DEC},
    {"mfppull_96", kPullDescription, 2, FIELD_DEC},
    {"mfppull_97", kPullDescription, 2, FIELD_DEC},
    {"mfppull_98", kPullDescription, 2, FIELD_DEC},
    {"mfppull_99", kPullDescription, 2, FIELD_DEC},
    {"mfppull_100", kPullDescription, 2, FIELD_DEC},
    {"mfppull_101", kPullDescription, 2, FIELD_DEC},
    {"mfppull_102", kPullDescription, 2, FIELD_DEC},
    {"mfppull_103", kPullDescription, 2, FIELD_DEC},
    {"mfppull_104", kPullDescription, 2, FIELD_DEC},
    {"mfppull_105", kPullDescription, 2, FIELD_DEC},
    {"mfppull_106", kPullDescription, 2, FIELD_DEC},
    {"mfppull_107", kPullDescription, 2, FIELD_DEC},
    {"mfppull_108", kPullDescription, 2, FIELD_DEC},
    {"mfppull_109", kPullDescription, 2, FIELD_DEC},
    {"mfppull_110", kPullDescription, 2, FIELD_DEC},
    {"mfppull_111", kPullDescription, 2, FIELD_DEC},
    {"mfppull_112", kPullDescription, 2, FIELD_DEC},
    {"mfppull_113", kPullDescription, 2, FIELD_DEC},
    {"mfppull_114", kPullDescription, 2, FIELD_DEC},
    {"mfppull_115", kPullDescription, 2, FIELD_DEC},
    {"mfppull_116", kPullDescription, 2, FIELD_DEC},
    {"mfppull_117", kPullDescription, 2, FIELD_DEC},
    {"mfppull_118", kPullDescription, 2, FIELD_DEC},
    {"mfppull_119", kPullDescription, 2, FIELD_DEC},
    {"mfppull_120", kPullDescription, 2, FIELD_DEC},
    {"mfppull_121", kPullDescription, 2, FIELD_DEC},
    {"mfppull_122", kPullDescription, 2, FIELD_DEC},
    {"mfppull_123", kPullDescription, 2, FIELD_DEC},
    {"mfppull_124", kPullDescription, 2, FIELD_DEC},
    {"mfppull_125", kPullDescription, 2, FIELD_DEC},
    {"mfppull_126", kPullDescription, 2, FIELD_DEC},
    {"mfppull_127", kPullDescription, 2, FIELD_DEC},
    {"mfppull_0_2", kPullDescription, 2, FIELD_DEC},
    {"mfppull_1_2", kPullDescription, 2, FIELD_DEC},
    {"mfppull_2_2", kPullDescription, 2, FIELD_DEC},
    {"mfppull_3_2", kPullDescription, 2, FIELD_DEC},
    {"mfppull_4_2", kPullDescription, 2, FIELD_DEC},
    {"mfppull_5_2", kPullDescription, 2, FIELD_DEC},
    {"mfppull_6_2", kPullDescription, 2, FIELD_DEC},
    {"mfppull_7_2", kPullDescription, 2, FIELD_DEC | HIDE_P8},
    {"mfppull_8_2", kPullDescription, 2, FIELD_DEC | HIDE_P8},
    {"mfppull_9_2", kPullDescription, 2, FIELD_DEC | HIDE_P8},
    {"mfppull_10_2", kPullDescription, 2, FIELD_DEC | HIDE_P8},
    {"mfppull_11_2", kPullDescription, 2, FIELD_DEC | HIDE_P8 | HIDE_P9},
    {"mfppull_12_2", kPullDescription, 2, FIELD_DEC | HIDE_P8 | HIDE_P9},
    {"mfppull_13_2", kPullDescription, 2, FIELD_DEC | HIDE_P8 | HIDE_P9},
    {"mfppull_14_2", kPullDescription, 2, FIELD_DEC | HIDE_P8 | HIDE_P9},
    {"mfppull_15_2", kPullDescription, 2, FIELD_DEC | HIDE_P8 | HIDE_P9},
    {"mfppull_16_2", kPullDescription, 2, FIELD_DEC | HIDE_P8 | HIDE_P9},
    {"mfppull_17_2", kPullDescription, 2, FIELD_DEC | HIDE_P8 | HIDE_P9},
};

const uint16_t kGpioPullFieldCount = CountOf(kGpioPullFields);

} // namespace bootcfg
