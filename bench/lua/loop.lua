-- loop: a tight loop of integer arithmetic.
local n = tonumber(arg[1]) or 1000000
local sum = 0
for i = 1, n do
    local k = i % 1000
    sum = (sum + k * k % 7 + (i // 3) % 100) % 1000003
end
print(string.format("sum = %d", sum))
