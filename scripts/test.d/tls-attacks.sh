#!/usr/bin/env bash
# The TLS checks against servers that try to fool them, from every target (Linux, 32-bit and 64-bit Windows).
exec bash "$(dirname "$0")/../../tests/tls/attack-integration.sh" native windows windows64
