"""The simulated device in a browser: its screen live, its front panel and its records.

`launch` starts and stops what `simdevice view` runs for a device root (x11vnc on the device's
display and the page's server); `server` is the page's server itself, run by Debian's own Python
because it uses Debian's websockify. Both listen on 127.0.0.1 only.
"""
