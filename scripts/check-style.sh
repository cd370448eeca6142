#!/usr/bin/env bash
# Checks the project's own conventions, changing nothing: every C++ file laid out as `.clang-format` says, and
# `.clang-tidy`'s checks clean over the threaded core (Platform/Runtime, Platform/XPC) and the two programs' own code,
# where a fault costs most. clang-tidy reads a compilation database of the `ci` configuration, made in a folder of its
# own so that gcc's precompiled header is not in its way.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== clang-format (check only)"
mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' '*.h')
if ! clang-format-14 --dry-run -Werror "${sources[@]}"; then
    echo "The files above differ from .clang-format: run 'clang-format-14 -i' on them." >&2
    exit 1
fi

echo "== clang-tidy"
database=build/style
cmake --preset ci -B "$database" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
mapfile -t checked < <(git ls-files 'Platform/Runtime/*.cpp' 'Platform/XPC/*.cpp' 'Parlex/*.cpp' 'Helper/*.cpp')
# clang-tidy-16: clang 14 cannot compile libstdc++ 12's std::source_location, which the logger's call sites use.
# Options of gcc's that clang does not know are not findings.
if ! printf '%s\n' "${checked[@]}" |
    xargs -P "$(nproc)" -n 4 clang-tidy-16 -p "$database" --quiet --warnings-as-errors='*' \
        --extra-arg=-Wno-unknown-warning-option 2> >(grep -v 'warnings\? generated\.$' >&2); then
    echo "clang-tidy found the above." >&2
    exit 1
fi
echo "Style checks passed."
