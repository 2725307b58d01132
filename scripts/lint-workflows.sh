#!/usr/bin/env bash
# Checks the CI workflows (.github/workflows/) against the code host's workflow schema with
# action-validator (npm, the version pinned in scripts/workflow-lint/package-lock.json, installed
# under build/workflow-lint the first time), and the release workflow's version check. The linter
# runs without network where the machine lets it make a network namespace: it needs none.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/errtrap.sh"
cd "$(dirname "$0")/.."

tool=build/workflow-lint
if ! cmp -s scripts/workflow-lint/package-lock.json "$tool/package-lock.json" ||
    [ ! -x "$tool/node_modules/.bin/action-validator" ]; then
    rm -rf "$tool"
    mkdir -p "$tool"
    cp scripts/workflow-lint/package.json scripts/workflow-lint/package-lock.json "$tool/"
    (cd "$tool" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
offline=()
if unshare -n true 2>/dev/null; then offline=(unshare -n); fi

status=0
for workflow in .github/workflows/*.yml; do
    if "${offline[@]}" "$tool/node_modules/.bin/action-validator" "$workflow"; then
        echo "ok   $workflow"
    else
        echo "FAIL $workflow"
        status=1
    fi
done

# The release refuses a tag that is not the project's version.
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if bash scripts/check-release-tag.sh "v$version" >/dev/null &&
    ! bash scripts/check-release-tag.sh "v$version.1" 2>/dev/null &&
    ! bash scripts/check-release-tag.sh "$version" 2>/dev/null; then
    echo "ok   the release takes the tag v$version and refuses v$version.1 and $version"
else
    echo "FAIL the release's tag check"
    status=1
fi
exit $status
