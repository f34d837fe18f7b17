#!/usr/bin/env bash
# A test CA and server certificates for the TLS integration tests, made
# fresh into DIR with openssl:
#   ca.pem                 the test CA (what VEXOR_CA_FILE names)
#   good.pem/.key          localhost, 127.0.0.1 and ::1, from the test CA
#   wrong-host.pem/.key    wrong.vexor.test only, from the test CA
#   expired.pem/.key       localhost, from the test CA, valid in 2020 only
#   unknown-ca.pem/.key    localhost, from a CA nobody trusts
set -euo pipefail
dir=${1:?folder}
mkdir -p "$dir"
cd "$dir"

ca() {  # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 30 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
ca ca "Vexor Test CA"
ca other-ca "Vexor Unknown CA"

# openssl ca takes start and end dates, which the expired certificate needs.
mkdir -p db
: >db/index
echo 1000 >db/serial
cat >ca.conf <<'CONF'
[ca]
default_ca = test
[test]
database = db/index
serial = db/serial
new_certs_dir = db
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = copy
[anything]
commonName = supplied
CONF

server() {  # name signing-ca san [ca options...]
  local name=$1 signer=$2 san=$3 cn
  shift 3
  cn=${san%%,*}
  cn=${cn#DNS:}
  openssl req -new -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=$cn" \
    -addext "subjectAltName=$san" -addext "extendedKeyUsage=serverAuth" 2>/dev/null
  openssl ca -batch -config ca.conf -cert "$signer.pem" -keyfile "$signer.key" -in "$name.csr" \
    -out "$name.pem" -notext "$@" 2>/dev/null
  rm -f "$name.csr"
}
server good ca "DNS:localhost,IP:127.0.0.1,IP:::1" -days 30
server wrong-host ca "DNS:wrong.vexor.test" -days 30
server expired ca "DNS:localhost,IP:127.0.0.1" -startdate 20200101000000Z -enddate 20201231000000Z
server unknown-ca other-ca "DNS:localhost,IP:127.0.0.1" -days 30
# The servers run as their own users.
chmod 644 ./*.pem ./*.key
