# The cache of third-party builds (sourced by the scripts that build them).
#
# Each build lives outside the work tree, in
# ${XDG_CACHE_HOME:-~/.cache}/caselift/NAME-<digest>, the digest taken over a
# key that names all its inputs (version, options, patches, toolchain): later
# runs, from any checkout, reuse it, and a changed input builds anew. A stamp
# holding the key is written only after a complete install, so an
# interrupted build is never taken for a finished one.
#
#   if cache_claim NAME "$key"; then
#     ... use "$cached" ...
#   else
#     ... build and install into "$cached" ...
#     cache_complete "$key"
#   fi
#
# A complete build is only read, so it is used without a lock (runs in other
# checkouts go on side by side). An incomplete one is built under its lock,
# which cache_complete gives back; a run that waited for the lock finds the
# build complete.

cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/caselift

# The first 16 hex digits of the SHA-256 of the files named.
cache_digest() { cat "$@" | sha256sum | cut -c1-16; }

cache_is_complete() { [ -f "$cached/.caselift-complete" ] && [ "$(cat "$cached/.caselift-complete")" = "$1" ]; }

# cache_claim NAME KEY: sets $cached; true when the build there is complete,
# otherwise returns holding the build's lock.
cache_claim() {
  mkdir -p "$cache_root"
  cached=$cache_root/$1-$(printf '%s' "$2" | sha256sum | cut -c1-16)
  cache_is_complete "$2" && return 0
  exec {cache_lock_fd}>"$cached.lock"
  flock "$cache_lock_fd"
  if cache_is_complete "$2"; then
    exec {cache_lock_fd}>&-
    return 0
  fi
  return 1
}

# cache_complete KEY: the stamp for the build in $cached, which appears whole
# or not at all; gives back the lock.
cache_complete() {
  printf '%s' "$1" >"$cached/.caselift-complete.tmp" && mv "$cached/.caselift-complete.tmp" "$cached/.caselift-complete"
  exec {cache_lock_fd}>&-
}
