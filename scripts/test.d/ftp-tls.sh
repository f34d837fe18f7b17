#!/usr/bin/env bash
# FTP over TLS (AUTH TLS, TLS on connect, protected data) from every target (Linux, 32-bit and 64-bit Windows).
exec bash "$(dirname "$0")/../../tests/tls/ftp-integration.sh" native windows windows64
