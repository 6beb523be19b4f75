# sprintf: formatting numbers and strings.
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
total = 0
last = ""
for i in range(1, n + 1):
    last = "%6d|%-10s|%9.3f|%x|%.2e" % (i, "w" + str(i % 97), i / 7, i, i * 1.5)
    total += len(last)
print(f"total = {total}")
print(f"last = {last}")
