# Sourced by the scripts that need an X server of their own.
# start_xvfb WIDTHxHEIGHTxDEPTH starts Xvfb on the first free display, sets xvfb_pid and exports
# DISPLAY; the caller stops it.
start_xvfb() {
    local fifo display
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    # -noreset: a server resets whenever its last client has left, refusing connections
    # meanwhile; a client leaving just before another connected made that one fail now and then.
    Xvfb -displayfd 3 -noreset -screen 0 "$1" -nolisten tcp 3>"$fifo" 2>/dev/null &
    xvfb_pid=$!
    read -r display <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$display"
}
