' Corvane sample (VBScript): keeps one value for the current user under
' HKEY_CURRENT_USER\Software\Ombrith\CorvaneSample and reads it back.
'   cscript //nologo stavrel.vbs
' The same in JScript, the script host to start with: stavrel.js. Errors are checked after each
' step, because Wine's cscript prints nothing for an error that a script leaves unhandled.
Option Explicit
On Error Resume Next

Sub Check(what)
    If Err.Number <> 0 Then
        WScript.Echo "failed: " & what & " (error " & Err.Number & ")"
        WScript.Quit 1
    End If
End Sub

Dim stavrel
Set stavrel = CreateObject("Ombrith.Stavrel")
Check "CreateObject(""Ombrith.Stavrel"") - is Corvane.dll registered?"

stavrel.ApplicationName = "CorvaneSample"
stavrel.KeyName = "Greeting"
If Not stavrel.CreateKey() Then
    WScript.Echo "failed: CreateKey"
    WScript.Quit 1
End If

' A text with an environment-variable reference, stored as REG_EXPAND_SZ.
stavrel.ExpandableValue = "Hello from VBScript, %USERNAME%"
Check "ExpandableValue"

WScript.Echo "VBScript, " & CreateObject("WScript.Shell").Environment("PROCESS")("PROCESSOR_ARCHITECTURE") & _
             ": HKCU\Software\" & stavrel.Vendor & "\" & stavrel.ApplicationName & ", value " & stavrel.KeyName
WScript.Echo "  stored:   " & stavrel.Value
WScript.Echo "  expanded: " & stavrel.ExpandedValue
Check "reading the value"
WScript.Quit 0
