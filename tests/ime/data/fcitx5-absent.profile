[Groups/0]
Name=Default
Default Layout=us
DefaultIM=secondtable

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=secondtable
Layout=

[GroupOrder]
0=Default
