#!/usr/bin/env bash
# Setup script of the demo package: the real package installs the product's dependencies here.
set -euo pipefail
echo "Richte das Olvaro-Demo ein ..."
echo "Fertig."
