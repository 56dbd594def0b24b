' Lists the installed products of one upgrade code, one "product <code> <version>" line each,
' then "products <count>" as the last line.
'   cscript //nologo products.vbs {UPGRADE-CODE}
Option Explicit
On Error Resume Next

Dim installer, products, code, count
Set installer = CreateObject("WindowsInstaller.Installer")
Set products = installer.RelatedProducts(WScript.Arguments(0))
If Err.Number <> 0 Then
    WScript.Echo "failed: RelatedProducts (error " & Err.Number & ")"
    WScript.Quit 1
End If
count = 0
For Each code In products
    WScript.Echo "product " & code & " " & installer.ProductInfo(code, "VersionString")
    count = count + 1
Next
If Err.Number <> 0 Then
    WScript.Echo "failed: ProductInfo (error " & Err.Number & ")"
    WScript.Quit 1
End If
WScript.Echo "products " & count
WScript.Quit 0
