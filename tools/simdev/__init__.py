"""The verbs of tools/simdevice, the simulated device's command line.

core holds what every verb shares (the device root, its prefix, display and Wine server, the run
files, the control sockets, numbers); sandbox makes the device's sandbox and the way into it, where
the device's display and Wine processes run; cli assembles the command line from the groups of
verbs, one module each, which tools/simdevice names. A group is a module with a list VERBS of
core.Verb: each verb's function and the arguments it takes.
"""
