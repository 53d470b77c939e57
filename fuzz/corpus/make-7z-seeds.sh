#!/bin/sh
# Makes the seed packages of the 7z fuzz target (fuzz/corpus/7z) with 7zz: small packages of
# every method and filter libarchive reads, solid and not, plain and compressed header
# databases, encrypted data and names, folders, empty entries, names that need escaping, a
# symbolic link, and entries whose sizes meet 64 KiB within a solid block; and with the other
# writers, libarchive's own (bsdtar) and py7zr (run by /usr/bin/python3), whose header databases
# hold structures 7zz does not write (digests of packed streams, other paddings).
#   fuzz/corpus/make-7z-seeds.sh [output folder, fuzz/corpus/7z by default]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$here/7z
[ $# -gt 0 ] && out=$1
mkdir -p "$out"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# Contents that are the same on every machine.
mkdir -p "$stage/files/models/textures" "$stage/files/emptydir" "$stage/files/odd"
printf 'TXF tree\nvertex 0 0 0\n' > "$stage/files/models/tree.txf"
seq 1 400 > "$stage/files/models/textures/bark.png"
: > "$stage/files/empty.txt"
printf 'special' > "$stage/files/odd/a&b<c>'\".txt"
printf 'wide' > "$stage/files/odd/$(printf 'Gr\303\274\303\237e \346\234\250')"
ln -s ../models/tree.txf "$stage/files/odd/link"
mkdir -p "$stage/blocks"
head -c 65536 /dev/zero > "$stage/blocks/a64k.bin"
seq 1 700 | head -c 3000 > "$stage/blocks/b.bin"
printf 'after the block boundary' > "$stage/blocks/c.bin"
mkdir -p "$stage/many"
for i in $(seq 10 29); do printf 'entry %s\n' "$i" > "$stage/many/e$i.txt"; done

pack() { # name, folder, switches...
    name=$1 folder=$2
    shift 2
    rm -f "$out/$name.7z"
    (cd "$stage/$folder" && 7zz a -bd -bso0 -bse0 -mtm=off -mtc=off -mta=off "$@" "$out/$name.7z" .)
}
# -mhc=off leaves the header database uncompressed, where mutations reach its structure.
pack lzma2-solid files -m0=LZMA2 -ms=on -mhc=off
pack lzma2-solid-packed-header files -m0=LZMA2 -ms=on
pack lzma-solid files -m0=LZMA -ms=on -mhc=off
pack lzma2-not-solid files -m0=LZMA2 -ms=off -mhc=off
pack ppmd files -m0=PPMd -mhc=off
pack bzip2 files -m0=BZip2 -mhc=off
pack deflate files -m0=Deflate -mhc=off
pack stored files -mx=0 -mhc=off
pack bcj-lzma2 files -mf=BCJ -m0=LZMA2 -mhc=off
pack bcj2 files -mf=off -m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0s0:1 -mb0s1:2 -mb0s2:3 -mhc=off
pack arm-lzma files -mf=ARM -m0=LZMA -mhc=off
pack delta-lzma2 files -mf=Delta:4 -m0=LZMA2 -mhc=off
pack symlink files -snl -m0=LZMA2 -mhc=off
pack encrypted files -m0=LZMA2 -pSecret -mhc=off
pack encrypted-names files -m0=LZMA2 -pSecret -mhe=on
pack blocks-solid blocks -m0=LZMA2 -ms=on -mhc=off
pack blocks-bcj-solid blocks -mf=BCJ -m0=LZMA -ms=on -mhc=off
pack many-entries many -m0=LZMA2 -ms=on -mhc=off
pack many-entries-not-solid many -m0=LZMA2 -ms=off -mhc=off
bsdtar_pack() { # name, folder, compression
    rm -f "$out/$1.7z"
    (cd "$stage/$2" && bsdtar --format 7zip --options "7zip:compression=$3" -cf "$out/$1.7z" *)
}
py7zr_pack() { # name, folder, filter chain of tests/fixtures/7z/py7zr-pack.py
    rm -f "$out/$1.7z"
    (cd "$stage/$2" && /usr/bin/python3 "$here/../../tests/fixtures/7z/py7zr-pack.py" "$3" "$out/$1.7z" *)
}
# bsdtar leaves the header database of stored packages uncompressed.
bsdtar_pack bsdtar-store files store
bsdtar_pack bsdtar-lzma2 files lzma2
bsdtar_pack bsdtar-ppmd blocks ppmd
py7zr_pack py7zr-plain-header files lzma2-plain
py7zr_pack py7zr-copy-plain-header files copy-plain
py7zr_pack py7zr-default files default
py7zr_pack py7zr-bzip2 files bzip2
# A package with no entries at all.
rm -f "$out/empty.7z"
(cd "$stage/files" && 7zz a -bd -bso0 -bse0 "$out/empty.7z" empty.txt && 7zz d -bd -bso0 -bse0 "$out/empty.7z" empty.txt)
