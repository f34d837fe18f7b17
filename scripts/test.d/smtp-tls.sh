#!/usr/bin/env bash
# SMTP over TLS through a private Exim with a test CA, from every target (Linux, 32-bit and 64-bit Windows).
exec bash "$(dirname "$0")/../../tests/tls/smtp-integration.sh" native windows windows64
