#!/usr/bin/env bash
# POP3 over TLS through private Dovecots with a test CA, from every target (Linux, 32-bit and 64-bit Windows).
exec bash "$(dirname "$0")/../../tests/tls/pop3-integration.sh" native windows windows64
