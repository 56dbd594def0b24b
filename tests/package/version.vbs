' The installed version, found as the user documentation shows: the file version of the DLL
' that the class's InprocServer32 key names, in the registry view of the cscript that runs it.
' Prints the version as its last line.
'   cscript //nologo version.vbs
On Error Resume Next
Set shell = CreateObject("WScript.Shell")
dll = shell.RegRead("HKCR\CLSID\" & shell.RegRead("HKCR\Ombrith.Stavrel\CLSID\") & "\InprocServer32\")
WScript.Echo CreateObject("Scripting.FileSystemObject").GetFileVersion(dll)
If Err.Number <> 0 Then WScript.Echo "failed: error " & Err.Number & " " & Err.Description: WScript.Quit 1
WScript.Quit 0
