' Drives Ombrith.Stavrel from VBScript for the end-to-end tests and prints what it saw, one
' "name=value" line per step, then "done". Usage: cscript //nologo stavrel_e2e.vbs <application>
' cscript ends silently with code 0 on a run-time error, so every step is checked here.
Option Explicit
On Error Resume Next

Sub Check(stepName)
    If Err.Number <> 0 Then
        WScript.Echo "error=" & stepName & " " & Err.Number & " " & Err.Description
        WScript.Quit 2
    End If
End Sub

Dim o, created, longText, longExpanded
WScript.Echo "arch=" & CreateObject("WScript.Shell").Environment("PROCESS")("PROCESSOR_ARCHITECTURE")
Set o = CreateObject("Ombrith.Stavrel")
Check "create"
o.ApplicationName = WScript.Arguments(0)
Check "application"

' Written before the key exists: stores nothing, and reads back empty.
o.KeyName = "Early"
o.Value = "too early"
Check "early write"
WScript.Echo "early_read=[" & o.Value & "]"
Check "early read"

created = o.CreateKey()
Check "create key"
If created Then WScript.Echo "created=yes" Else WScript.Echo "created=no"

o.KeyName = "Plain"
o.Value = "hello from a script"
Check "plain write"
WScript.Echo "plain=" & o.Value
Check "plain read"

o.KeyName = "Expand"
o.ExpandableValue = "%CORVANE_E2E%\tail"
Check "expandable write"
WScript.Echo "stored=" & o.Value
WScript.Echo "expanded=" & o.ExpandedValue
Check "expanded read"

' Past the 32K characters one expansion call delivers: expanded whole, never cut.
o.KeyName = "Long"
longText = String(20000, "a") & "%CORVANE_E2E%" & String(20000, "b")
o.ExpandableValue = longText
Check "long write"
longExpanded = o.ExpandedValue
Check "long read"
WScript.Echo "long_length=" & Len(longExpanded)
If longExpanded = String(20000, "a") & "expanded-text" & String(20000, "b") Then
    WScript.Echo "long_whole=yes"
Else
    WScript.Echo "long_whole=no"
End If

' Member names are matched without regard to case.
o.KEYNAME = "Plain"
WScript.Echo "case=" & o.vALUE
Check "other case"

' Application names at the registry's limits: a key name of 255 characters names a key, one of
' 256 is refused like any name the registry refuses.
o.ApplicationName = WScript.Arguments(0) & "\" & String(255, "n")
If o.CreateKey() Then WScript.Echo "name255_created=yes" Else WScript.Echo "name255_created=no"
o.Value = "within the limits"
WScript.Echo "name255_read=[" & o.Value & "]"
o.ApplicationName = WScript.Arguments(0) & "\" & String(256, "n")
If o.CreateKey() Then WScript.Echo "name256_created=yes" Else WScript.Echo "name256_created=no"
o.Value = "past the limits"
WScript.Echo "name256_read=[" & o.Value & "]"
Check "long names"

o.Vendor = "Someone else"
WScript.Echo "vendor_err=" & Err.Number
Err.Clear
WScript.Echo "vendor=" & o.Vendor
Check "vendor read"

WScript.Echo "done"
WScript.Quit 0
