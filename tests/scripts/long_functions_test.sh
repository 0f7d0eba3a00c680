#!/usr/bin/env bash
# scripts/long-functions counts a function from its name to its closing
# brace, whatever braces its strings, comments, raw strings and lambdas hold,
# and counts neither classes nor namespaces nor initialiser lists.
#   tests/scripts/long_functions_test.sh <source dir>
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/sample.cpp" <<'CPP'
#include <QString>
namespace Outer {
namespace {
const int table[] = {1, 2, 3};
} // namespace

class Widget : public QObject
{
public:
    int inlineOne() const
    {
        return 1;
    }
};

QString Widget::text(int n) const
{
    // a comment with a brace {
    const QString a = QStringLiteral("}}}{");
    const char c = '{';
    const auto raw = R"(} { })";
    auto f = [n] {
        return n;
    };
    /* { */
    return a + QString::number(f()) + QChar(c) + raw;
}

Widget::Widget(QObject *parent)
    : QObject(parent), m_count{0}
{
}
} // namespace Outer

int freeFunction() { return 1'000; }
CPP

got=$(python3 "$source_dir/scripts/long-functions" --over 0 "$work/sample.cpp" | sed "s|$work/||")
want="   12 sample.cpp:16 Widget::text
    4 sample.cpp:10 inlineOne
    4 sample.cpp:29 Widget::Widget
    1 sample.cpp:35 freeFunction"
if [ "$got" != "$want" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$want" "$got"
  exit 1
fi
[ "$(python3 "$source_dir/scripts/long-functions" --over 11 --count "$work/sample.cpp")" = 1 ]
[ "$(python3 "$source_dir/scripts/long-functions" --over 12 --count "$work/sample.cpp")" = 0 ]
echo ok
