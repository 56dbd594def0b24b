' Script benchmark: 10,000 writes and reads of one value from VBScript through Ombrith.Stavrel,
' against the same through WScript.Shell's RegWrite and RegRead, in one cscript run. The two
' take turns in rounds so that both see the same machine state. Prints the times and the ratio.
'   cscript //nologo script_bench.vbs
Option Explicit
On Error Resume Next

Const Rounds = 5
Const PerRound = 2000
Const ShellKey = "HKCU\Software\Ombrith\CorvaneScriptBench\"

Sub Check(what)
    If Err.Number <> 0 Then
        WScript.Echo "failed: " & what & " (error " & Err.Number & ")"
        WScript.Quit 1
    End If
End Sub

Dim stavrel, shell, round, i, t0, stavrelTime, shellTime, v
Set stavrel = CreateObject("Ombrith.Stavrel")
Check "CreateObject(""Ombrith.Stavrel"")"
Set shell = CreateObject("WScript.Shell")
Check "CreateObject(""WScript.Shell"")"
stavrel.ApplicationName = "CorvaneScriptBench"
stavrel.KeyName = "StavrelValue"
If Not stavrel.CreateKey() Then
    WScript.Echo "failed: CreateKey"
    WScript.Quit 1
End If

stavrelTime = 0
shellTime = 0
For round = 1 To Rounds
    t0 = Timer
    For i = 1 To PerRound
        stavrel.Value = "value " & i
        v = stavrel.Value
    Next
    stavrelTime = stavrelTime + (Timer - t0)
    If v <> "value " & PerRound Then Err.Raise 5, , "Stavrel read back " & v
    Check "Stavrel"

    t0 = Timer
    For i = 1 To PerRound
        shell.RegWrite ShellKey & "ShellValue", "value " & i, "REG_SZ"
        v = shell.RegRead(ShellKey & "ShellValue")
    Next
    shellTime = shellTime + (Timer - t0)
    If v <> "value " & PerRound Then Err.Raise 5, , "WScript.Shell read back " & v
    Check "WScript.Shell"
Next

shell.RegDelete ShellKey
Err.Clear

Dim n
n = Rounds * PerRound
WScript.Echo "  " & n & " writes+reads, " & _
             shell.Environment("PROCESS")("PROCESSOR_ARCHITECTURE") & " cscript"
WScript.Echo "  Stavrel (Value put + get)         " & FormatNumber(stavrelTime, 3) & " s  " & _
             FormatNumber(stavrelTime * 1000000 / n, 1) & " us per pair"
WScript.Echo "  WScript.Shell (RegWrite+RegRead)  " & FormatNumber(shellTime, 3) & " s  " & _
             FormatNumber(shellTime * 1000000 / n, 1) & " us per pair"
If shellTime > 0 Then WScript.Echo "  Stavrel / WScript.Shell: " & FormatNumber(stavrelTime / shellTime, 2)
WScript.Echo "done"
WScript.Quit 0
