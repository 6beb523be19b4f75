# loop: a tight loop of integer arithmetic.
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
total = 0
i = 1
while i <= n:
    k = i % 1000
    total = (total + k * k % 7 + (i // 3) % 100) % 1000003
    i += 1
print(f"sum = {total}")
