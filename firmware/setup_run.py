#!/usr/bin/env python3
"""Boots the firmware loader and the driver under QEMU with Debian's OVMF into setup, drives it
with keys through the QEMU monitor and takes screen dumps (run-setup.sh is the entry).

Usage: setup_run.py [options] BUILD_DIR OUT_DIR KEYS

KEYS is a key script in the emulator's words, separated by blanks: single characters, ENTER,
ESC, TAB, BS, SPACE, arrows (UP DOWN LEFT RIGHT), HOME END PGUP PGDN INS DEL, F1..F12,
wait:N (N ms), shot (a screen dump); @FILE reads the script from FILE. The script starts
when the handshake's hot-key wait starts (setup run) or when SendForm's setup runs its main
loop (sendform run). A key is sent with the monitor's sendkey and waited for until the
loader's key-code input delivered it; once setup is being entered, the next key or shot
waits until its main loop runs; a shot waits until two dumps in a row are the same.

OUT_DIR receives serial.log, run.log (what the run did), vars.fd (the variable store as
the run left it), frame-NNN.ppm and frame-NNN.png per shot.
"""
import argparse
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import time
import zlib

OVMF_CODE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
OVMF_VARS = "/usr/share/OVMF/OVMF_VARS_4M.fd"

# Key script words to QEMU key names.
NAMED_KEYS = {
    "ENTER": "ret", "ESC": "esc", "TAB": "tab", "BS": "backspace", "SPACE": "spc",
    "UP": "up", "DOWN": "down", "LEFT": "left", "RIGHT": "right", "HOME": "home", "END": "end",
    "PGUP": "pgup", "PGDN": "pgdn", "INS": "insert", "DEL": "delete",
}
NAMED_KEYS.update({f"F{n}": f"f{n}" for n in range(1, 13)})
CHAR_KEYS = {
    "-": "minus", "=": "equal", ".": "dot", ",": "comma", "/": "slash", ";": "semicolon",
    "'": "apostrophe", "[": "bracket_left", "]": "bracket_right", "\\": "backslash", "`": "grave_accent",
    "_": "shift-minus", "+": "shift-equal", ":": "shift-semicolon", "?": "shift-slash", "!": "shift-1",
    "@": "shift-2", "#": "shift-3", "$": "shift-4", "%": "shift-5", "*": "shift-8", "(": "shift-9",
    ")": "shift-0",
}


def qemu_key(word):
    """The QEMU key name of a key script word; None when it is not a key."""
    mods = []
    while True:
        m = re.match(r"^(shift|ctrl|alt)\+(.+)$", word)
        if not m:
            break
        mods.append(m.group(1))
        word = m.group(2)
    if word in NAMED_KEYS:
        key = NAMED_KEYS[word]
    elif len(word) == 1 and (word.isdigit() or ("a" <= word <= "z")):
        key = word
    elif len(word) == 1 and "A" <= word <= "Z":
        key = "shift-" + word.lower()
    elif len(word) == 1 and word in CHAR_KEYS:
        key = CHAR_KEYS[word]
    else:
        return None
    return "-".join(mods + [key])


def parse_script(text):
    if text.startswith("@"):
        text = open(text[1:]).read()
    steps = []
    for word in text.split():
        if word == "shot":
            steps.append(("shot", None))
        elif word.startswith("wait:"):
            if not word[5:].isdigit():
                raise ValueError(f"bad wait: {word}")
            steps.append(("wait", int(word[5:])))
        else:
            key = qemu_key(word)
            if key is None:
                raise ValueError(f"unknown key: {word}")
            steps.append(("key", (word, key)))
    return steps


# --- Pictures -------------------------------------------------------------------------------

def read_ppm(path):
    """(width, height, RGB bytes) of a binary PPM (P6, maxval 255)."""
    data = open(path, "rb").read()
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError(f"{path}: not a P6 picture with 8-bit samples")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at:at + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError(f"{path}: truncated")
    return width, height, pixels


def write_png(path, width, height, rgb):
    """An RGB PNG of the pixels (filter 0 on every row)."""
    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 6)) +
                  chunk(b"IEND", b""))


# --- The run --------------------------------------------------------------------------------

class Run:
    def __init__(self, args):
        self.args = args
        self.out = args.out
        self.serial = os.path.join(self.out, "serial.log")
        self.log_lines = []
        self.shots = 0
        self.qemu = None
        self.monitor = None

    def log(self, text):
        stamp = f"{time.monotonic() - self.started:7.2f}s" if hasattr(self, "started") else "   -   "
        line = f"{stamp} {text}"
        self.log_lines.append(line)
        print(line, flush=True)

    def loader_lines(self):
        try:
            text = open(self.serial, "rb").read().decode("latin-1")
        except FileNotFoundError:
            return []
        text = re.sub(r"\x1b\[[0-9;?=]*[A-Za-z]", "", text)
        out = []
        for line in text.replace("\r", "\n").split("\n"):
            at = line.find("am4smoke: ")
            if at >= 0:
                out.append(line[at + len("am4smoke: "):].rstrip())
        return out

    def alive(self):
        return self.qemu is not None and self.qemu.poll() is None

    def wait_for(self, what, predicate, seconds):
        """Polls the serial log until predicate(lines) holds; False on time-out or QEMU's end."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            lines = self.loader_lines()
            if predicate(lines):
                return True
            if not self.alive():
                self.log(f"QEMU ended while waiting for {what}")
                return False
            time.sleep(0.1)
        self.log(f"time-out waiting for {what}")
        return False

    # The monitor (human monitor protocol over a Unix socket).
    def connect_monitor(self, path):
        end = time.monotonic() + 20
        while time.monotonic() < end:
            try:
                sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                sock.connect(path)
                self.monitor = sock
                self.read_prompt()
                return
            except (FileNotFoundError, ConnectionRefusedError):
                time.sleep(0.05)
        raise RuntimeError("the QEMU monitor did not come up")

    def read_prompt(self):
        data = b""
        self.monitor.settimeout(30)
        while not data.endswith(b"(qemu) "):
            part = self.monitor.recv(4096)
            if not part:
                raise ConnectionError("monitor closed")
            data += part
        return data

    def command(self, text):
        self.monitor.sendall(text.encode() + b"\n")
        return self.read_prompt()

    # Synchronisation with what the loader reports.
    def gui_state(self, lines):
        """'entering' while setup entry was signalled but its main loop does not run yet."""
        state = "idle"
        for line in lines:
            if line == "setup entry signalled":
                state = "entering"
            elif line == "GUI main loop running":
                state = "running"
            elif line.startswith("GUI released"):
                state = "idle"
        return state

    def settle(self):
        if self.gui_state(self.loader_lines()) == "entering":
            self.wait_for("the setup's main loop", lambda l: self.gui_state(l) != "entering", 120)

    def keys_read(self, lines):
        return sum(1 for line in lines if re.match(r"^key \d+ read$", line))

    def send_key(self, word, key):
        self.settle()
        if not self.alive():
            self.log(f"key {word} not sent: QEMU has ended")
            return
        before = self.keys_read(self.loader_lines())
        self.command(f"sendkey {key}")
        if self.wait_for(f"key {word} to be read", lambda l: self.keys_read(l) > before, 10):
            self.log(f"key {word} read")
        time.sleep(0.3)  # the frame the key asked for

    def shot(self):
        self.settle()
        self.shots += 1
        name = f"frame-{self.shots:03d}"
        if not self.alive():
            self.log(f"shot {name} not taken: QEMU has ended")
            return
        path = os.path.join(self.out, name + ".ppm")
        previous = None
        for _ in range(20):
            self.command(f"screendump {path}")
            current = open(path, "rb").read() if os.path.exists(path) else None
            if current is not None and current == previous:
                break
            previous = current
            time.sleep(0.25)
        width, height, rgb = read_ppm(path)
        write_png(os.path.join(self.out, name + ".png"), width, height, rgb)
        self.log(f"shot {name}.png {width}x{height}")

    def start(self):
        args = self.args
        esp = os.path.join(self.out, "esp")
        os.makedirs(os.path.join(esp, "EFI", "BOOT"))
        shutil.copy(os.path.join(args.build, "am4smoke.efi"), os.path.join(esp, "EFI", "BOOT", "BOOTX64.EFI"))
        run_file = [f"run {args.run}", f"timeout {args.timeout}"]
        if args.formset:
            run_file.append(f"formset {args.formset}")
        if args.variable:
            run_file.append(f"variable {args.variable}")
        # The board's monitor: the firmware's current mode and 1024 x 768, or with
        # --default-mode only the current one (setup then runs scaled in it).
        run_file.append("display" if args.default_mode else "display 1024x768 800x600")
        open(os.path.join(esp, "am4run.txt"), "w").write("\n".join(run_file) + "\n")
        shutil.copy(args.vars or OVMF_VARS, os.path.join(self.out, "vars.fd"))
        monitor = os.path.join(self.out, "monitor.sock")
        command = ["qemu-system-x86_64", "-machine", "q35", "-m", "256", "-smp", "1", "-net", "none", "-no-reboot",
                   "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={OVMF_CODE}",
                   "-drive", f"if=pflash,format=raw,unit=1,file={os.path.join(self.out, 'vars.fd')}",
                   "-drive", f"file=fat:rw:{esp},format=raw,media=disk",
                   "-device", "qemu-xhci", "-device", "usb-tablet",
                   "-serial", f"file:{self.serial}", "-monitor", f"unix:{monitor},server,nowait"]
        if not args.watch:
            command += ["-display", "none"]
        self.started = time.monotonic()
        self.log("QEMU: " + " ".join(command))
        self.qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL)
        self.connect_monitor(monitor)

    def run(self, steps):
        if self.args.run == "setup":
            ready = self.wait_for("the hot-key wait", lambda l: "hot-key wait started" in l, 120)
        elif self.args.run == "sendform":
            ready = self.wait_for("SendForm's setup", lambda l: "GUI main loop running" in l or
                                  any(x.startswith("SendForm: ") for x in l), 120)
        else:
            ready = True
        if ready:
            for kind, value in steps:
                if kind == "wait":
                    time.sleep(value / 1000.0)
                elif kind == "shot":
                    self.shot()
                else:
                    self.send_key(*value)
        # The run ends by itself (a boot or a reset); otherwise it is ended once the script is
        # used up and the screen had time to follow.
        end = time.monotonic() + self.args.linger
        while self.alive() and time.monotonic() < end:
            time.sleep(0.1)
        if self.alive():
            self.log("the key script is used up: QEMU is told to quit")
            try:
                self.command("quit")
            except (ConnectionError, OSError):
                pass
            try:
                self.qemu.wait(10)
            except subprocess.TimeoutExpired:
                self.qemu.kill()
        else:
            self.log(f"QEMU ended by itself (status {self.qemu.returncode})")
        self.qemu.wait()

    def finish(self):
        if self.monitor is not None:
            self.monitor.close()
        sock = os.path.join(self.out, "monitor.sock")
        if os.path.exists(sock):
            os.unlink(sock)
        open(os.path.join(self.out, "run.log"), "w").write("\n".join(self.log_lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("out")
    parser.add_argument("keys")
    parser.add_argument("--run", choices=["setup", "sendform", "show"], default="setup")
    parser.add_argument("--formset", help="sendform: the title of the firmware formset to show")
    parser.add_argument("--variable", help='"NAME GUID": a variable the loader prints at the start')
    parser.add_argument("--vars", help="the variable store to start from (default: OVMF's empty one)")
    parser.add_argument("--timeout", type=int, default=5, help="the handshake's hot-key wait in seconds")
    parser.add_argument("--default-mode", action="store_true",
                        help="a display with only the firmware's default mode: setup runs scaled in it")
    parser.add_argument("--linger", type=float, default=15.0,
                        help="seconds the run may go on after the script before it is ended")
    parser.add_argument("--watch", action="store_true", help="show QEMU's display")
    args = parser.parse_args()
    steps = parse_script(args.keys)
    if os.path.exists(args.out):
        shutil.rmtree(args.out)
    os.makedirs(args.out)
    run = Run(args)
    try:
        run.start()
        run.run(steps)
    finally:
        if run.qemu is not None and run.qemu.poll() is None:
            run.qemu.kill()
        run.finish()
    return 0


if __name__ == "__main__":
    sys.exit(main())
