"""The installer under Wine: a silent per-user install into %LOCALAPPDATA%\\Programs\\Vantorel,
the programs started from the installed folder alone (no kit DLLs on the search path), the
Start menu and desktop shortcuts with the installed folder as their working folder, the entry
among the installed programs, then a silent uninstall that removes all of it and keeps the
settings file "config".

usage: installer_test.py VANTOREL_SETUP_EXE
"""
import os
import subprocess
import sys
import time

import wine_support as ws

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantorel"
SHIPPED = ["vantorel.exe", "vantorel-merge.exe", "vantorel-secret.exe", "Qt6Core.dll", "Qt6Gui.dll",
           "Qt6Widgets.dll", "platforms/qwindows.dll", "qtbase_zh_CN.qm", "vantorel.ico", "cat.png",
           "uninstall.exe", "licenses/LGPL-3.txt", "许可说明.txt"]


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def unix_path(windows_path):
    r = ws.run(["winepath", "-u", windows_path])
    return r.stdout.strip()


def wine_env(name):
    return ws.run(["cmd", "/c", "echo %" + name + "%"]).stdout.strip()


def wait_for(condition, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.5)
    return condition()


def main():
    setup = sys.argv[1]
    # Nothing from the build may help the installed programs find a DLL.
    os.environ.pop("WINEPATH", None)
    for name in ("QT_PLUGIN_PATH", "QT_QPA_PLATFORM", "WINEQT_PLUGIN_PATH", "WINEQT_QPA_PLATFORM"):
        os.environ.pop(name, None)
    local = wine_env("LOCALAPPDATA")
    programs = wine_env("APPDATA") + r"\Microsoft\Windows\Start Menu\Programs"
    target_win = local + r"\Programs\Vantorel"
    target = unix_path(target_win)
    start_menu_link = os.path.join(unix_path(programs), "Vantorel.lnk")
    desktop_link = os.path.join(unix_path(wine_env("USERPROFILE") + r"\Desktop"), "Vantorel.lnk")
    if os.path.exists(os.path.join(target, "uninstall.exe")):
        ws.run([os.path.join(target, "uninstall.exe"), "/S"])
        wait_for(lambda: not os.path.exists(os.path.join(target, "vantorel.exe")), 60)
    if os.path.exists(os.path.join(target, "config")):  # kept by an earlier uninstall
        os.remove(os.path.join(target, "config"))

    r = ws.run([setup, "/S"], timeout=300)
    if r.returncode != 0:
        fail("the installer ended with %d: %s" % (r.returncode, r.stderr[-2000:]))
    for f in SHIPPED:
        if not os.path.isfile(os.path.join(target, f)):
            fail("not installed: %s" % f)
    for link in (start_menu_link, desktop_link):
        if not os.path.isfile(link):
            fail("no shortcut %s" % link)
        with open(link, "rb") as fh:
            if target_win.encode("utf-16-le") not in fh.read():
                fail("the shortcut %s does not name the installed folder" % link)
    if not ws.registry_has(UNINSTALL_KEY, "UninstallString"):
        fail("not listed among the installed programs (%s)" % UNINSTALL_KEY)

    # vantorel-merge.exe merges a file with a Chinese name from the installed folder.
    work = os.path.join(target, "..", "vantorel-installer-check")
    os.makedirs(work, exist_ok=True)
    source = os.path.join(work, "门店 数据.csv")
    with open(source, "wb") as f:
        f.write("编号,金额\n007,1.5\n".encode("utf-8"))
    r = ws.run([os.path.join(target, "vantorel-merge.exe"), "-q", "-o", ws.windows_path(work),
                "-n", "汇总", "-f", "csv", ws.windows_path(source)])
    merged = os.path.join(work, "汇总.csv")
    if r.returncode != 0 or not os.path.isfile(merged):
        fail("the installed vantorel-merge.exe did not run: %d %s %s" % (r.returncode, r.stdout, r.stderr))
    r = ws.run([os.path.join(target, "vantorel-secret.exe"), "--check"])
    if r.returncode not in (0, 1):
        fail("the installed vantorel-secret.exe did not run: %d %s" % (r.returncode, r.stderr))

    # The window program, started as its shortcut starts it: from its folder, where it makes
    # its settings file. It stays up until it is stopped.
    proc = subprocess.Popen([ws.WINE, os.path.join(target, "vantorel.exe")], cwd=target,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    started = wait_for(lambda: os.path.isfile(os.path.join(target, "config")), 90)
    time.sleep(3)  # still running a moment later: the window is up, not a failed start
    alive = proc.poll() is None
    proc.kill()
    _, err = proc.communicate(timeout=60)
    if not started or not alive:
        fail("the installed vantorel.exe did not start (settings file made: %s, running: %s): %s"
             % (started, alive, err.decode("utf-8", "replace")[-2000:]))
    with open(os.path.join(target, "config"), "a", encoding="utf-8") as f:
        f.write("\n; kept by the uninstaller\n")

    ws.run([os.path.join(target, "uninstall.exe"), "/S"])
    if not wait_for(lambda: not os.path.exists(os.path.join(target, "uninstall.exe")), 120):
        fail("the uninstaller did not finish")
    left = sorted(os.path.relpath(os.path.join(root, n), target)
                  for root, _, names in os.walk(target) for n in names)
    if left != ["config"]:
        fail("after uninstalling, the folder holds %s (only config should stay)" % left)
    for link in (start_menu_link, desktop_link):
        if os.path.exists(link):
            fail("the shortcut %s is still there" % link)
    if ws.registry_has(UNINSTALL_KEY):
        fail("still listed among the installed programs")
    os.remove(os.path.join(target, "config"))
    os.rmdir(target)
    print("installed, started, uninstalled: %d files, config kept" % len(SHIPPED))


if __name__ == "__main__":
    main()
