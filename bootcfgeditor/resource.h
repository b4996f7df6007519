// Resource ids of BootCfgEditor.
#pragma once

#define IDD_EDITOR 101
#define IDI_EDITOR 103

#define IDC_VALUE 1006
#define IDC_SETCONFIG 1011
#define IDC_DESCRIPTION 1012
#define IDC_BITS 1014
#define IDC_CLEARCONFIG 1015
#define IDC_SAVECONFIG 1017
#define IDC_RUNBATCH 1018
#define IDC_SECTIONS 1019
#define IDC_FIELDS 1020
