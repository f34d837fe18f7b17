#!/usr/bin/env bash
# Certificates an attacker on the network could make, beside make-certs.sh's
# test CA in DIR (run that first). Each NAME.pem is the chain a server shows
# (its own certificate first), NAME.key its key:
#   forged-root      localhost, from a self-made root that copies the test
#                    CA's subject and serial number (the root sent along)
#   forged-leaf      the same without the root: only the names lead up
#   through-leaf     localhost, signed by a CA:FALSE certificate of the test CA
#   through-plain    localhost, signed by a certificate of the test CA that
#                    has no basicConstraints
#   ip-entry         127.0.0.1 as an iPAddress entry
#   ip-as-dns        127.0.0.1 as the text of a dNSName entry
#   ip-as-cn         127.0.0.1 as the common name, no subjectAltName
#   wildcard-tld     *.localhost
set -euo pipefail
dir=${1:?folder}
cd "$dir"

csr() {  # name cn [extensions...]
  local name=$1 cn=$2
  shift 2
  local args=()
  for ext in "$@"; do args+=(-addext "$ext"); done
  openssl req -new -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=$cn" \
    "${args[@]}" 2>/dev/null
}
from_ca() {  # name: sign name.csr with the test CA, its extensions as asked
  openssl ca -batch -config ca.conf -cert ca.pem -keyfile ca.key -in "$1.csr" -out "$1.pem" -notext -days 30 \
    2>/dev/null
  rm -f "$1.csr"
}
from_cert() {  # name issuer: sign name.csr with the issuer's key, whatever it is
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -set_serial "0x$(openssl rand -hex 8)" -days 30 \
    -copy_extensions copy -out "$1.pem" 2>/dev/null
  rm -f "$1.csr"
}
serverExt=(subjectAltName=DNS:localhost extendedKeyUsage=serverAuth)

# The copied root: the subject and serial number are public, the key is not.
serial=$(openssl x509 -in ca.pem -noout -serial | cut -d= -f2)
openssl req -x509 -newkey rsa:2048 -nodes -keyout forged-ca.key -out forged-ca.pem -days 30 \
  -subj "$(openssl x509 -in ca.pem -noout -subject -nameopt compat | sed 's/^subject=//')" -set_serial "0x$serial" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
csr forged-leaf localhost "${serverExt[@]}"
from_cert forged-leaf forged-ca
cp forged-leaf.key forged-root.key
cat forged-leaf.pem forged-ca.pem >forged-root.pem

# Certificates of the test CA that may sign nothing, used as if they could.
csr no-ca localhost "${serverExt[@]}" "basicConstraints=critical,CA:FALSE"
from_ca no-ca
csr plain localhost "${serverExt[@]}"
from_ca plain
for issuer in no-ca:through-leaf plain:through-plain; do
  csr "${issuer#*:}" localhost "${serverExt[@]}"
  from_cert "${issuer#*:}" "${issuer%%:*}"
  cat "${issuer%%:*}.pem" >>"${issuer#*:}.pem"
done

# The host name rules.
csr ip-entry localhost "subjectAltName=IP:127.0.0.1" extendedKeyUsage=serverAuth
from_ca ip-entry
csr ip-as-dns localhost "subjectAltName=DNS:127.0.0.1" extendedKeyUsage=serverAuth
from_ca ip-as-dns
csr ip-as-cn 127.0.0.1 extendedKeyUsage=serverAuth
from_ca ip-as-cn
csr wildcard-tld localhost "subjectAltName=DNS:*.localhost" extendedKeyUsage=serverAuth
from_ca wildcard-tld
chmod 644 ./*.pem ./*.key
