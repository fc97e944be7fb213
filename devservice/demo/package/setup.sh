#!/usr/bin/env bash
# Setup script of the demo package. A real package installs the product's dependencies here, which
# takes a while: the demo names each step and takes a few seconds, so the setup view is seen at work.
set -euo pipefail
step() {
  echo "$1"
  sleep 1
}
step "Prüfe Python ..."
step "Lade das Demo-Sprachmodell ..."
step "Richte die Demo-Module ein ..."
echo "Fertig."
