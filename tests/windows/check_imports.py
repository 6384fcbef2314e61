"""Every program and DLL in the installed folder imports only DLLs that Windows itself has or
that are installed beside the programs (x86_64-w64-mingw32-objdump -p).

usage: check_imports.py INSTALLED_FOLDER
"""
import os
import re
import subprocess
import sys

# DLLs that come with every Windows 10 and 11 (and with Wine).
WINDOWS_DLLS = {
    "advapi32.dll", "authz.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll",
    "d3d11.dll", "d3d9.dll", "dwmapi.dll", "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll",
    "kernel32.dll", "msvcrt.dll", "mpr.dll", "netapi32.dll", "ntdll.dll", "ole32.dll",
    "oleaut32.dll", "rpcrt4.dll", "secur32.dll", "setupapi.dll", "shcore.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "userenv.dll", "uxtheme.dll", "version.dll", "winmm.dll",
    "ws2_32.dll", "wtsapi32.dll", "iphlpapi.dll", "normaliz.dll", "wldap32.dll", "winspool.drv",
}


def imports(path):
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], capture_output=True, text=True, check=True).stdout
    return [m.lower() for m in re.findall(r"DLL Name: (\S+)", out)]


def main():
    folder = sys.argv[1]
    beside = {n.lower() for n in os.listdir(folder)}
    binaries = []
    for root, _, names in os.walk(folder):
        binaries += [os.path.join(root, n) for n in names if n.lower().endswith((".exe", ".dll"))]
    programs = {"vantorel.exe", "vantorel-merge.exe", "vantorel-secret.exe"}
    missing = programs - beside
    problems = ["%s is not installed" % p for p in sorted(missing)]
    for b in sorted(binaries):
        for dll in imports(b):
            if dll in WINDOWS_DLLS or dll.startswith("api-ms-win-") or dll in beside:
                continue
            problems.append("%s imports %s, which is neither Windows' own nor installed beside it"
                            % (os.path.relpath(b, folder), dll))
    for p in problems:
        print("FAIL: " + p)
    print("%d programs and DLLs checked" % len(binaries))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
