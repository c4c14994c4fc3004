#!/usr/bin/python3
"""A stand-in for NetworkManager on a private bus that the app takes for the system bus.

Qt's network information backend on Linux reads NetworkManager's "State" and follows its
PropertiesChanged signal; this lets the end-to-end test take the computer's connection away
and give it back. SIGUSR1 reports the connection lost, SIGUSR2 reports it back.
"""
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.NetworkManager"
PATH = "/org/freedesktop/NetworkManager"
PROPERTIES = "org.freedesktop.DBus.Properties"

CONNECTED_GLOBAL = 70
DISCONNECTED = 20
CONNECTIVITY_FULL = 4
CONNECTIVITY_NONE = 1


class NetworkManager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.props = {
            "State": dbus.UInt32(CONNECTED_GLOBAL),
            "Connectivity": dbus.UInt32(CONNECTIVITY_FULL),
            "PrimaryConnection": dbus.ObjectPath("/"),
            "Metered": dbus.UInt32(0),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.props, signature="sv")

    @dbus.service.method(NAME, in_signature="", out_signature="u")
    def state(self):
        return self.props["State"]

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def set_online(self, online):
        changed = {
            "State": dbus.UInt32(CONNECTED_GLOBAL if online else DISCONNECTED),
            "Connectivity": dbus.UInt32(CONNECTIVITY_FULL if online else CONNECTIVITY_NONE),
        }
        self.props.update(changed)
        self.PropertiesChanged(NAME, dbus.Dictionary(changed, signature="sv"), dbus.Array([], signature="s"))
        print("networkmanager: " + ("connected" if online else "disconnected"), flush=True)
        return GLib.SOURCE_CONTINUE


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    manager = NetworkManager(bus)
    name = dbus.service.BusName(NAME, bus)  # the name is owned while this object lives
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, manager.set_online, False)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, manager.set_online, True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop_quit)
    print("networkmanager: ready", flush=True)
    LOOP.run()
    del name


def loop_quit():
    LOOP.quit()
    return GLib.SOURCE_REMOVE


LOOP = GLib.MainLoop()

if __name__ == "__main__":
    main()
