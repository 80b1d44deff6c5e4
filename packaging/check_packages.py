#!/usr/bin/env python3
"""Checks the Debian packages of a build: CPack makes both .deb files from the
programs already built, dpkg-deb lists and unpacks them into a temporary
root, the unpacked servers answer --help and serve one request each from
there, and systemd-analyze verifies each unit (skipped, saying so, where
systemd is absent).

    check_packages.py BUILD_DIR
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1])
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **options)


def started(command, marker=b"listening on", extra=None):
    """Starts a server and returns (process, port) once it said where it listens."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=extra)
    line = process.stdout.readline().decode()  # the server's first line names its port
    port = 0
    for word in line.replace("/", " ").split():
        if word.startswith("127.0.0.1:"):
            port = int(word.split(":")[1])
    return process, port


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def exchange(port, request, count):
    """Sends request to 127.0.0.1:port and reads count bytes (or until close)."""
    with socket.create_connection(("127.0.0.1", port), timeout=20) as client:
        client.sendall(request)
        reply = b""
        while len(reply) < count:
            part = client.recv(count - len(reply))
            if not part:
                break
            reply += part
        return reply


work = tempfile.mkdtemp(prefix="coralbay-packages-")
try:
    # CPack on the existing build: it installs the built programs, builds nothing.
    made = run("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", work)
    if not check(made.returncode == 0, "cpack makes the packages"):
        print(made.stdout, made.stderr)
        sys.exit(1)
    debs = {name.split("_")[0]: os.path.join(work, name) for name in os.listdir(work) if name.endswith(".deb")}
    check(sorted(debs) == ["coralbay-servers", "velora"], "two packages, velora and coralbay-servers: %s" % sorted(debs))

    expected = {
        "velora": ["./usr/bin/velora", "./usr/share/applications/velora.desktop",
                   "./usr/share/icons/hicolor/48x48/apps/velora.png",
                   "./usr/share/icons/hicolor/256x256/apps/velora.png"],
        "coralbay-servers": ["./usr/bin/coralbay-locator", "./usr/bin/coralbay-package-server",
                             "./usr/bin/coralbay-publish", "./usr/bin/coralbay-fetch", "./usr/bin/velora-highscore",
                             "./usr/lib/systemd/system/coralbay-locator.service",
                             "./usr/lib/systemd/system/coralbay-package-server.service",
                             "./usr/lib/systemd/system/velora-highscore.service",
                             "./etc/default/coralbay-locator", "./etc/default/coralbay-package-server",
                             "./etc/default/velora-highscore",
                             "./usr/share/man/man1/coralbay-locator.1.gz",
                             "./usr/share/man/man1/velora-highscore.1.gz"],
    }
    root = os.path.join(work, "root")
    for package, path in sorted(debs.items()):
        listing = run("dpkg-deb", "-c", path)
        files = [line.split()[-1] for line in listing.stdout.splitlines()]
        for wanted in expected.get(package, []):
            check(wanted in files, "%s holds %s" % (package, wanted))
        check(not any(name.endswith("/bin/install") for name in files), "%s has no program named install" % package)
        depends = run("dpkg-deb", "-f", path, "Depends").stdout
        check("libc6" in depends, "%s depends on what it links (%s)" % (package, depends.strip()))
        check(run("dpkg-deb", "-x", path, root).returncode == 0, "dpkg-deb -x %s" % package)
    depends = run("dpkg-deb", "-f", debs["velora"], "Depends").stdout
    check("libqt6widgets6" in depends, "velora depends on Qt's widgets")
    depends = run("dpkg-deb", "-f", debs["coralbay-servers"], "Depends").stdout
    check("libsqlite3" in depends, "coralbay-servers depends on SQLite")
    description = run("dpkg-deb", "-f", debs["coralbay-servers"], "Description").stdout
    check("velora-highscore" in description and "\n ;" not in description, "coralbay-servers describes its programs")
    conffiles = run("dpkg-deb", "-I", debs["coralbay-servers"], "conffiles").stdout
    check("/etc/default/velora-highscore" in conffiles, "the options in /etc/default are kept across upgrades")

    bin_dir = os.path.join(root, "usr", "bin")
    for program in ["coralbay-locator", "coralbay-package-server", "coralbay-publish", "coralbay-fetch",
                    "velora-highscore"]:
        helped = run(os.path.join(bin_dir, program), "--help")
        check(helped.returncode == 0 and helped.stdout.startswith("usage: " + program), "%s --help" % program)

    # The locator answers a locator request for its brand.
    locator, port = started([os.path.join(bin_dir, "coralbay-locator"), "--listen", "127.0.0.1:0",
                             "--casino", "127.0.0.1:20000", "--quiet"])
    if check(port != 0, "the unpacked locator listens"):
        reply = exchange(port, bytes([13, ord("C"), 1, 0, 8]) + b"Coralbay", 15)
        check(reply[:2] == bytes([15, ord("C")]) and reply[6:10] == bytes([1, 0, 0, 127]),
              "the unpacked locator answers: %s" % reply.hex())
    stop(locator)

    # A package set published and served, and fetched as an installer would.
    source = os.path.join(work, "source")
    for package in ["Lobby", "Cashier", "Blackjack"]:
        os.makedirs(os.path.join(source, package))
        with open(os.path.join(source, package, package.lower() + ".txt"), "w") as f:
            f.write(package * 1000)
    published = os.path.join(work, "published")
    made = run(os.path.join(bin_dir, "coralbay-publish"), source, published)
    check(made.returncode == 0, "the unpacked coralbay-publish makes a package root " + made.stderr)
    server, port = started([os.path.join(bin_dir, "coralbay-package-server"), "--root", published,
                            "--listen", "127.0.0.1:0", "--quiet"])
    if check(port != 0, "the unpacked package server listens"):
        target = os.path.join(work, "installed") + "/"
        fetched = run(os.path.join(bin_dir, "coralbay-fetch"), "--server", "127.0.0.1:%d" % port, "--install", target)
        check(fetched.returncode == 0, "the unpacked coralbay-fetch downloads from it " + fetched.stdout[-300:].replace("\n", " | "))
        with open(os.path.join(target, "lobby.txt")) as f:
            check(f.read() == "Lobby" * 1000, "the fetched file is the published one")
    stop(server)

    # The high-score service keeps a score in its database.
    scores = os.path.join(work, "scores.db")
    service, port = started([os.path.join(bin_dir, "velora-highscore"), "--port", "0", "--db", scores])
    if check(port != 0, "the unpacked high-score service listens"):
        query = b"GET /velora/sendhigh.php?name=Ann&credit=3000&country=Chad&r=9&c=3294 HTTP/1.1\r\n\r\n"
        reply = exchange(port, query, 4096)
        check(reply.startswith(b"HTTP/1.1 200 OK") and b"\r\n\r\nOK database" in reply,
              "the unpacked high-score service keeps a score")
    stop(service)
    check(os.path.getsize(scores) > 0, "the score database is on disk")

    units = os.path.join(root, "usr", "lib", "systemd", "system")
    if shutil.which("systemd-analyze"):
        # Verified as the packages put them, but with the programs where they
        # were unpacked: systemd checks that ExecStart names a program.
        checked = os.path.join(work, "units")
        os.makedirs(checked)
        for unit in sorted(os.listdir(units)):
            with open(os.path.join(units, unit)) as f:
                text = f.read().replace("ExecStart=/usr/bin/", "ExecStart=" + bin_dir + "/")
            with open(os.path.join(checked, unit), "w") as f:
                f.write(text)
            verified = run("systemd-analyze", "verify", "--man=no", os.path.join(checked, unit))
            check(verified.returncode == 0 and not verified.stderr.strip(),
                  "systemd-analyze verify %s %s" % (unit, verified.stderr.strip()))
    else:
        print("skip  systemd-analyze verify: systemd is not installed here", flush=True)
    for unit in sorted(os.listdir(units)):
        with open(os.path.join(units, unit)) as f:
            text = f.read()
        for setting in ["DynamicUser=yes", "ProtectSystem=strict", "ProtectHome=yes", "NoNewPrivileges=yes",
                        "Restart=on-failure", "EnvironmentFile=-/etc/default/" + unit[:-len(".service")]]:
            check(setting in text, "%s: %s" % (unit, setting))
    with open(os.path.join(units, "velora-highscore.service")) as f:
        check("StateDirectory=velora-highscore" in f.read(), "the score database lives in the state folder")
finally:
    shutil.rmtree(work, ignore_errors=True)

print("%d problems" % len(failures))
sys.exit(1 if failures else 0)
