#!/usr/bin/env bash
# SMTP over TLS through a private Exim with a test CA, from both targets.
exec bash "$(dirname "$0")/../../tests/tls/smtp-integration.sh" native windows
