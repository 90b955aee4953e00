# Runs a link of the 32-bit Windows configuration (every argument is the
# linker's command line) with SOURCE_DATE_EPOCH set, which the PE linker
# writes as the image's time stamp in place of the clock. Left as it is when
# the caller sets it; otherwise a fixed moment, so that the same commit
# builds the same bytes in any folder on any machine, at any time.
: "${SOURCE_DATE_EPOCH:=1704067200}"   # 2024-01-01 00:00:00 UTC
export SOURCE_DATE_EPOCH
exec "$@"
