#!/usr/bin/env bash
# The whole test suite, from a fresh clone: set-up, the CI build with every
# test, the package install test, then every unit and widget test again under
# the sanitizers and a bounded fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# House style: every C++ file as .clang-format lays it out.
bash scripts/format.sh

cmake --preset ci
cmake --build --preset ci
ctest --preset ci
# The core's static checks, on the CI build's compile commands.
bash scripts/tidy.sh build/ci

# The Debian package: installed on a fresh Debian 12 (debootstrap) and started
# there. Exit 77 (cannot run here: not root, no registry) is reported, not failed.
bash scripts/package-test.sh build/ci || [ $? -eq 77 ]

# Discovery, TFTP and the command line at site scale on the test LAN:
# measured and printed, not asserted.
bash bench/discovery.sh build/ci
bash bench/tftp.sh build/ci
bash bench/site.sh build/ci
# The site exporter before 1000 clocks: scrape latency and memory while it
# refreshes (about half a minute with the LAN's set-up; cut off after five
# minutes, which is reported and does not fail the run).
timeout 300 bash bench/exporter.sh build/ci || echo "bench: exporter.sh ended with status $?"
# The site view's refresh of 1000 clocks: the longest stall of the window's
# event loop (about 20 s with the LAN's set-up; cut off after three minutes).
timeout 180 bash bench/siteview.sh build/ci || echo "bench: siteview.sh ended with status $?"

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

bash scripts/fuzz.sh
