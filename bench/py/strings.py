# strings: building a long string piece by piece, then scanning it with
# find and cutting it with slices. The pieces are gathered in a list and
# joined once, the language's way to append to a string.
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
parts = []
for i in range(1, n + 1):
    parts.append("item" + str(i % 100) + ";")
s = "".join(parts)
count = 0
pos = s.find("m7;")
while pos >= 0:
    count += 1
    pos = s.find("m7;", pos + 1)
total = 0
start = 0
while True:
    p = s.find("item", start)
    if p < 0:
        break
    e = s.find(";", p)
    total += int(s[p + 4:e])
    start = e + 1
print(f"length = {len(s)}, count = {count}, total = {total}")
