#!/usr/bin/env bash
# `make install` into a DESTDIR: the file list, the desktop entry and metainfo as the desktop's
# own validators read them, the manual pages and the bash completion against --help; then
# `make uninstall` leaves nothing but what was there before.
# Usage: install_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
app_id=com.tarnwick.Kestrin
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dest=$work/dest prefix=/usr/local root=$work/dest/usr/local
install_tree() { "$source_dir/scripts/install-tree.sh" "$1" "$build" "$prefix" "$dest" > /dev/null; }

# Refused where it cannot write, before anything is copied.
if command -v setpriv > /dev/null && [[ $(id -u) -eq 0 ]]; then
    chmod 755 "$work" && mkdir -p "$work/locked"
    if setpriv --reuid=65534 --regid=65534 --clear-groups "$source_dir/scripts/install-tree.sh" install "$build" /usr "$work/locked" \
        > /dev/null 2> "$work/refusal.txt"; then
        fail "an install into a folder it cannot write succeeded"
    fi
    grep -q "cannot write to $work/locked" "$work/refusal.txt" || fail "the refusal does not name the folder: $(cat "$work/refusal.txt")"
    [[ -z $(ls -A "$work/locked") ]] || fail "a refused install left files behind"
fi

# Folders a system already has, and someone else's file in one of them.
mkdir -p "$root/bin" "$root/share/man/man1" "$root/share/applications"
touch "$root/bin/other-tool" "$dest/outside-file"
before=$(cd "$dest" && find . | sort)

install_tree install

# ---------------------------------------------------------------- the file list
expected="bin/Kestrin
bin/kestrin-render
bin/kestrin-snapshot
lib/lv2/Kestrin.lv2/dsp.ttl
lib/lv2/Kestrin.lv2/libKestrin.so
lib/lv2/Kestrin.lv2/manifest.ttl
lib/lv2/Kestrin.lv2/presets.ttl
lib/lv2/Kestrin.lv2/ui.ttl
lib/vst3/Kestrin.vst3/Contents/$(uname -m)-linux/Kestrin.so
share/applications/$app_id.desktop
share/bash-completion/completions/kestrin-render
share/bash-completion/completions/kestrin-snapshot
share/doc/kestrin/LICENSE
share/doc/kestrin/OFL.txt
share/doc/kestrin/README.md
$(for size in 16 22 24 32 48 64 128 256 512; do echo "share/icons/hicolor/${size}x${size}/apps/$app_id.png"; done)
share/kestrin/installed-files
share/man/man1/Kestrin.1.gz
share/man/man1/kestrin-render.1.gz
share/man/man1/kestrin-snapshot.1.gz
share/metainfo/$app_id.metainfo.xml"
installed=$(cd "$root" && find . ! -type d ! -path ./bin/other-tool | sed 's|^\./||' | LC_ALL=C sort)
[[ $installed == "$(LC_ALL=C sort <<< "$expected")" ]] \
    || fail "installed files differ from the expected list:$(diff <(LC_ALL=C sort <<< "$expected") <(echo "$installed"))"

for program in Kestrin kestrin-render kestrin-snapshot; do
    [[ -x $root/bin/$program ]] || fail "bin/$program is not executable"
done

for size in 16 48 256; do
    file "$root/share/icons/hicolor/${size}x${size}/apps/$app_id.png" | grep -q "PNG image data, $size x $size" \
        || fail "the ${size}x${size} icon is not a $size-pixel PNG"
done

# ---------------------------------------------------------------- what the desktop reads
desktop=$root/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net --no-color "$root/share/metainfo/$app_id.metainfo.xml" > "$work/appstream.txt" 2>&1 \
    || { cat "$work/appstream.txt"; fail "appstreamcli rejects the metainfo"; }
grep -qx "Exec=Kestrin %f" "$desktop" || fail "the desktop entry does not start bin/Kestrin with the file it is given"
# The file manager offers Kestrin for every format it opens.
for type in audio/x-wav audio/x-aiff audio/flac audio/x-vorbis+ogg; do
    grep -q "^MimeType=.*$type;" "$desktop" || fail "the desktop entry does not take $type files"
done
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry's icon is not the installed $app_id"

LV2_PATH=$root/lib/lv2 lv2ls | grep -qx "urn:tarnwick:kestrin" || fail "lv2ls does not list the installed bundle"

# ---------------------------------------------------------------- manual pages against --help
for tool in kestrin-render kestrin-snapshot; do
    page=$root/share/man/man1/$tool.1.gz
    warnings=$(MANWIDTH=100 man --warnings -l "$page" 2>&1 > "$work/$tool.txt") || fail "man cannot show $tool.1.gz"
    [[ -z $warnings ]] || fail "man warns about $tool.1.gz: $warnings"
    grep -q "^NAME" "$work/$tool.txt" && grep -q "EXIT STATUS" "$work/$tool.txt" || fail "$tool.1.gz lacks its sections"

    # Every option --help lists is in the manual and in the completion.
    mapfile -t spellings < <("$root/bin/$tool" --help | grep -oE '^  (-[a-z], )?--[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*')
    [[ ${#spellings[@]} -ge 5 ]] || fail "found only ${#spellings[@]} options in $tool --help"
    for spelling in "${spellings[@]}"; do
        grep -qe "$spelling" "$work/$tool.txt" || fail "$tool.1.gz does not mention $spelling"
        grep -qe "$spelling" "$root/share/bash-completion/completions/$tool" || fail "the $tool completion does not offer $spelling"
    done
done
MANWIDTH=100 man -l "$root/share/man/man1/Kestrin.1.gz" > "$work/Kestrin.txt" 2>&1 && grep -q "panel.settings" "$work/Kestrin.txt" \
    || fail "Kestrin.1.gz does not show"
# The app answers --help without a display, and its page names every option it lists.
mapfile -t spellings < <(env -u DISPLAY "$root/bin/Kestrin" --help | grep -oE '^  (-[a-z], )?--[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*')
[[ ${#spellings[@]} -ge 2 ]] || fail "found only ${#spellings[@]} options in Kestrin --help"
for spelling in "${spellings[@]}"; do
    grep -qe "$spelling" "$work/Kestrin.txt" || fail "Kestrin.1.gz does not mention $spelling"
done

# ---------------------------------------------------------------- bash completion
mkdir -p "$work/cwd/outputs" "$work/cwd/plots"
touch "$work/cwd/plot.png" "$work/cwd/plain.txt" "$work/cwd/in.wav"
complete_words() { # WORD... (the last one is being completed)
    (cd "$work/cwd" && bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kestrin_render
                                printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | xargs' \
        bash "$root/share/bash-completion/completions/kestrin-render" kestrin-render "$@")
}
while IFS='|' read -r words wanted; do
    read -ra word_list <<< "$words"
    [[ $words == *" " ]] && word_list+=("")
    got=$(complete_words "${word_list[@]}")
    [[ $got == "$wanted" ]] || fail "completing '$words' gave '$got', expected '$wanted'"
done <<'CASES'
--ty|--type
--type t|tape transistor tube
--bits |16 24 32f
--bypass = o|off on
--sub-protection = |off on
-o o|outputs
--plot p|plot.png plots
--drive |
i|in.wav
CASES

# ---------------------------------------------------------------- uninstalling
install_tree install # a second install over the first is still removed whole
# A list edited to reach outside the prefix removes nothing there.
printf 'file /outside-file\nfile %s/../../outside-file\n' "$prefix" >> "$root/share/kestrin/installed-files"
install_tree uninstall
after=$(cd "$dest" && find . | sort)
[[ $after == "$before" ]] || fail "uninstall left or removed something:$(diff <(echo "$before") <(echo "$after"))"

[[ $failures -eq 0 ]] || { echo "$failures failed" >&2; exit 1; }
echo "install, desktop files, manual pages, completion and uninstall: all checks passed"
