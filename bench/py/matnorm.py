# matnorm: the largest-eigenvalue norm of an infinite matrix, by power
# iteration.
import sys
from math import sqrt


def a(i, j):
    return 1.0 / ((i + j) * (i + j + 1) / 2 + i + 1)


def av(n, v):
    r = [0] * n
    for i in range(n):
        total = 0
        for j in range(n):
            total += a(i, j) * v[j]
        r[i] = total
    return r


def atv(n, v):
    r = [0] * n
    for i in range(n):
        total = 0
        for j in range(n):
            total += a(j, i) * v[j]
        r[i] = total
    return r


def atav(n, v):
    return atv(n, av(n, v))


n = int(sys.argv[1]) if len(sys.argv) > 1 else 100
u = [1] * n
v = None
for _ in range(10):
    v = atav(n, u)
    u = atav(n, v)
vbv = vv = 0
for i in range(n):
    vbv += u[i] * v[i]
    vv += v[i] * v[i]
print("%0.9f" % sqrt(vbv / vv))
