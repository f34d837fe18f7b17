#!/usr/bin/env bash
# OAuth token requests over HTTPS with a test CA, from every target (Linux, 32-bit and 64-bit Windows).
exec bash "$(dirname "$0")/../../tests/tls/oauth-https-integration.sh" native windows windows64
