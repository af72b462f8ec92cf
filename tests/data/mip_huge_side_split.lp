\ mip with a free row beside its upper half and a side of -3e19
Maximize
 obj: + 7 x0 - 2 x1 + 8 x2 + 0 x3 - 4 x4 + 0 x5 + 2 x6
Subject To
 r0: + 5 x0 - 7 x1 - 5 x4 + 9 x5 <= 3
 r1: - 7 x0 - 9 x1 + 5 x2 + 1 x5 - 1 x6 >= 7
 r2: + 8 x0 + 9 x1 - 1 x3 - 8 x6 >= -1e+20
 r2_up: + 8 x0 + 9 x1 - 1 x3 - 8 x6 <= -36
 r3: - 9 x3 + 5 x5 >= 11
 r3_up: - 9 x3 + 5 x5 <= 18
 r4: + 1 x5 >= -3e+19
Bounds
 x0 = 0
 x1 >= 1
 -2 <= x2 <= 6
 x3 >= -4
 2 <= x4 <= 7
 3 <= x5 <= 4
 x6 >= 4
General
 x2 x3 x4 x5
End
