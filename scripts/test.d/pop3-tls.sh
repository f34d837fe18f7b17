#!/usr/bin/env bash
# POP3 over TLS through private Dovecots with a test CA, from both targets.
exec bash "$(dirname "$0")/../../tests/tls/pop3-integration.sh" native windows
