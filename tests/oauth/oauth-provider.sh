#!/usr/bin/env bash
# A private OpenID provider (the npm package oidc-provider) over HTTPS on a
# loopback high port for the OAuth integration tests.
#   oauth-provider.sh start DIR CERTS
#       CERTS is a folder of tests/tls/make-certs.sh (good.pem serves, ca.pem
#       is what clients trust). Writes DIR/issuer (https://127.0.0.1:PORT),
#       DIR/secret-basic, DIR/secret-post, DIR/secret-dovecot, DIR/jwt.key
#       (the private_key_jwt client's key, kid vexor-rig-key) and logs every
#       token, device, revocation and introspection request to
#       DIR/requests.log. Clients: vexor-basic (client_secret_basic),
#       vexor-post and vexor-post-short (client_secret_post), vexor-jwt
#       (private_key_jwt), all client credentials with scope "mail";
#       vexor-device and vexor-device-short (public, device grant, refresh
#       tokens rotated on every use, polling every second); dovecot
#       (client_secret_post, for introspection). A "-short" client's
#       access tokens live VEXOR_OAUTH_SHORT_TTL seconds (default 20), the
#       others' an hour.
#   oauth-provider.sh stop DIR
# The package is installed with npm ci from package-lock.json beside this
# script into VEXOR_OAUTH_MODULES (default build/oauth-rig of the tree).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../servers/daemon.sh"

command=${1:?start or stop}
dir=${2:?folder}

install_provider() {
  local modules=${VEXOR_OAUTH_MODULES:-$here/../../build/oauth-rig}
  mkdir -p "$modules"
  modules=$(cd "$modules" && pwd)
  if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" || [ ! -d "$modules/node_modules/oidc-provider" ]; then
    cp "$here/package.json" "$here/package-lock.json" "$modules/"
    if ! (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error >"$modules/npm.log" 2>&1); then
      echo "npm could not install oidc-provider into $modules:" >&2
      cat "$modules/npm.log" >&2
      return 1
    fi
  fi
  # ES modules resolve their imports beside the file, so it runs from there.
  cp "$here/provider.mjs" "$modules/"
  echo "$modules"
}

start() {
  local certs=${1:?certificate folder} modules port
  command -v node >/dev/null || { echo "node is not installed" >&2; return 1; }
  modules=$(install_provider) || return 1
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  certs=$(cd "$certs" && pwd)
  cp "$certs/good.pem" "$dir/server.pem"
  cp "$certs/good.key" "$dir/server.key"
  local name
  for name in basic post dovecot; do
    [ -s "$dir/secret-$name" ] || openssl rand -hex 24 >"$dir/secret-$name"
  done
  if [ ! -s "$dir/jwt.key" ]; then
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$dir/jwt.key" 2>/dev/null
  fi
  openssl pkey -in "$dir/jwt.key" -pubout -out "$dir/jwt-public.pem"
  chmod 600 "$dir"/secret-* "$dir/jwt.key"
  echo "${VEXOR_OAUTH_SHORT_TTL:-20}" >"$dir/short-ttl"
  : >"$dir/requests.log"
  rm -f "$dir/issuer"
  port=$(free_port)
  # The provider warns about its development login pages on every start.
  NODE_ENV=test node "$modules/provider.mjs" "$dir" "$port" >"$dir/provider.log" 2>&1 &
  echo $! >"$dir/provider.pid"
  for _ in $(seq 1 100); do
    if [ -s "$dir/issuer" ] && curl -sf --cacert "$certs/ca.pem" "$(cat "$dir/issuer")/.well-known/openid-configuration" >/dev/null; then
      return 0
    fi
    kill -0 "$(cat "$dir/provider.pid")" 2>/dev/null || break
    sleep 0.1
  done
  echo "the OpenID provider did not start:" >&2
  cat "$dir/provider.log" >&2
  stop_daemon "$dir/provider.pid"
  return 1
}

case $command in
  start) start "${3:-}" ;;
  stop) stop_daemon "$dir/provider.pid" ;;
  *) echo "usage: $0 start DIR CERTS | stop DIR" >&2; exit 2 ;;
esac
