-- sort: sorting numbers and strings with comparators and without.
local n = tonumber(arg[1]) or 100000
local seed = 7
local nums = {}
for i = 1, n do
    seed = (seed * 75 + 74) % 65537
    nums[i] = seed
end
local strs = {}
for i, x in ipairs(nums) do
    strs[i] = "k" .. (x * 7 % 1000) .. "x" .. (x % 13)
end
local function copy(t)
    local c = {}
    for i = 1, #t do c[i] = t[i] end
    return c
end
local asc = copy(nums)
table.sort(asc, function(a, b) return a < b end)
local desc = copy(nums)
table.sort(desc, function(a, b) return b < a end)
local plain = copy(strs)
table.sort(plain)
local folded = copy(strs)
table.sort(folded, function(a, b) return a:lower() < b:lower() end)

local check = 0
for i = 1, #asc do
    check = (check + asc[i] * ((i - 1) % 10) + desc[i] % 7) % 1000003
end
print(string.format("numbers: %d %d %d check %d", asc[1], asc[#asc], desc[1], check))
print(string.format("strings: %s %s %s %s", plain[1], plain[#plain], folded[1], folded[n // 2 + 1]))
