' Creates Stavrel by both ProgIDs and round-trips a value through the registry, in the bitness
' of the cscript that runs it. Prints "roundtrip ok <architecture>" as its last line.
'   cscript //nologo roundtrip.vbs TEXT
Option Explicit
On Error Resume Next

Sub Check(what)
    If Err.Number <> 0 Then
        WScript.Echo "failed: " & what & " (error " & Err.Number & ")"
        WScript.Quit 1
    End If
End Sub

Dim arch, text, stavrel, again
arch = CreateObject("WScript.Shell").Environment("PROCESS")("PROCESSOR_ARCHITECTURE")
text = WScript.Arguments(0) & " " & arch

Set stavrel = CreateObject("Ombrith.Stavrel")
Check "CreateObject(""Ombrith.Stavrel"")"
stavrel.ApplicationName = "CorvanePackageTest"
stavrel.KeyName = "RoundTrip"
If Not stavrel.CreateKey() Then
    WScript.Echo "failed: CreateKey"
    WScript.Quit 1
End If
stavrel.Value = text
Check "writing Value"

' A second object, through the version-specific ProgID, reads what the first one stored.
Set again = CreateObject("Ombrith.Stavrel.1")
Check "CreateObject(""Ombrith.Stavrel.1"")"
again.ApplicationName = "CorvanePackageTest"
again.KeyName = "RoundTrip"
If again.Value <> text Then
    WScript.Echo "failed: read back """ & again.Value & """, expected """ & text & """"
    WScript.Quit 1
End If
Check "reading Value"
WScript.Echo "roundtrip ok " & arch
WScript.Quit 0
