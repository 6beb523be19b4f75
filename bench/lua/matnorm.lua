-- matnorm: the largest-eigenvalue norm of an infinite matrix, by power
-- iteration.
local function a(i, j)
    return 1.0 / ((i + j) * (i + j + 1) / 2 + i + 1)
end

local function av(n, v)
    local r = {}
    for i = 0, n - 1 do
        local sum = 0
        for j = 0, n - 1 do
            sum = sum + a(i, j) * v[j]
        end
        r[i] = sum
    end
    return r
end

local function atv(n, v)
    local r = {}
    for i = 0, n - 1 do
        local sum = 0
        for j = 0, n - 1 do
            sum = sum + a(j, i) * v[j]
        end
        r[i] = sum
    end
    return r
end

local function atav(n, v)
    return atv(n, av(n, v))
end

local n = tonumber(arg[1]) or 100
local u = {}
for i = 0, n - 1 do u[i] = 1 end
local v
for _ = 1, 10 do
    v = atav(n, u)
    u = atav(n, v)
end
local vbv, vv = 0, 0
for i = 0, n - 1 do
    vbv = vbv + u[i] * v[i]
    vv = vv + v[i] * v[i]
end
print(string.format("%0.9f", math.sqrt(vbv / vv)))
