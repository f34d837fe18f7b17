#!/usr/bin/env bash
# The TLS checks against servers that try to fool them, from both targets.
exec bash "$(dirname "$0")/../../tests/tls/attack-integration.sh" native windows
