#!/usr/bin/env bash
# FTP over TLS (AUTH TLS, TLS on connect, protected data) from both targets.
exec bash "$(dirname "$0")/../../tests/tls/ftp-integration.sh" native windows
