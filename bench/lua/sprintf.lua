-- sprintf: formatting numbers and strings.
local n = tonumber(arg[1]) or 200000
local total = 0
local last = ""
for i = 1, n do
    last = string.format("%6d|%-10s|%9.3f|%x|%.2e", i, "w" .. (i % 97), i / 7, i, i * 1.5)
    total = total + #last
end
print(string.format("total = %d", total))
print("last = " .. last)
