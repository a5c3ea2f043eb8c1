# Places the fonts of the start-up font table under a system root, as
# symbolic links to the Debian font packages. Sourced; call
#   karvel_place_fonts ROOT

KARVEL_DEJAVU_DIR=/usr/share/fonts/truetype/dejavu
KARVEL_PARATYPE_DIR=/usr/share/fonts/truetype/paratype

karvel_place_fonts() {
    local root="$1" f
    if [ -z "$root" ]; then
        echo "karvel_place_fonts: no root given" >&2
        return 1
    fi
    for f in "$KARVEL_DEJAVU_DIR/DejaVuSans.ttf" "$KARVEL_PARATYPE_DIR/PTS55F.ttf" \
             "$KARVEL_PARATYPE_DIR/PTS75F.ttf"; do
        if [ ! -f "$f" ]; then
            echo "karvel_place_fonts: $f is missing (fonts-dejavu-core, fonts-paratype)" >&2
            return 1
        fi
    done
    mkdir -p "$root$KARVEL_DEJAVU_DIR" "$root/opt/fonts" || return 1
    for f in "$KARVEL_DEJAVU_DIR"/DejaVuSans*.ttf; do
        ln -sfn "$f" "$root$KARVEL_DEJAVU_DIR/$(basename "$f")" || return 1
    done
    ln -sfn "$KARVEL_PARATYPE_DIR/PTS55F.ttf" "$root/opt/fonts/PTS55F_W.ttf" &&
        ln -sfn "$KARVEL_PARATYPE_DIR/PTS75F.ttf" "$root/opt/fonts/PTS75F_W.ttf"
}
