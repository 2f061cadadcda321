[Groups/0]
Name=With
Default Layout=us
DefaultIM=secondtable

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=secondtable
Layout=

[Groups/0/Items/2]
Name=wubaxiami
Layout=

[Groups/1]
Name=Without
Default Layout=us
DefaultIM=secondtable

[Groups/1/Items/0]
Name=keyboard-us
Layout=

[Groups/1/Items/1]
Name=secondtable
Layout=

[GroupOrder]
0=With
1=Without
