#!/usr/bin/env bash
# Runs the tool's main job on the bundled example game folder: installs what
# is missing, builds, copies examples/game to a scratch folder (the committed
# example never changes), runs `build MyPackage` there with the stand-in
# compiler, and shows what happened.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target build build-alt ucc-standin >/dev/null

game=$(mktemp -d /tmp/example-game.XXXXXX)
cp -a examples/game/. "$game/"
cp build/default/ucc-standin "$game/Bin/ucc.exe"
tool=$PWD/build/default/build

echo "== build MyPackage, in $game/Bin"
status=0
(cd "$game/Bin" && "$tool" MyPackage) || status=$?
echo "== exit code: $status"

echo "== the game's folder afterwards"
(cd "$game" && find . -type f ! -name README.txt | sort)

echo "== MyWeapon.uc: the original (-) and what the editor's build holds (+)"
python3 - "$game" <<'PY'
import sys, difflib
game = sys.argv[1]
def unpack(path):
    """Reads the stand-in compiler's package file: name -> class bytes."""
    data, files, pos = open(path, "rb").read(), {}, 0
    pos = data.index(b"\n") + 1
    while not data.startswith(b"end\n", pos):
        end = data.index(b"\n", pos)
        kind, size, name = data[pos:end].split(b" ", 2)
        pos = end + 1
        files[name.decode()] = data[pos:pos + int(size)]
        pos += int(size) + 1
    return files
stripped = unpack(game + "/Tarnel2/MyPackage.u")["MyWeapon.uc"].decode()
original = open(game + "/MyPackage/Classes/MyWeapon.uc", "rb").read().decode()
sys.stdout.writelines(difflib.unified_diff(
    original.replace("\r\n", "\n").splitlines(True),
    stripped.replace("\r\n", "\n").splitlines(True),
    "MyPackage/Classes/MyWeapon.uc", "Tarnel2/MyPackage.u: MyWeapon.uc"))
PY
echo "== scratch copy left in $game"
exit $status
