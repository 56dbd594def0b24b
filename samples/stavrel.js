// Corvane sample (JScript): keeps one value for the current user under
// HKEY_CURRENT_USER\Software\Ombrith\CorvaneSample and reads it back.
//   cscript //nologo stavrel.js
// JScript under cscript is the script host to start with: VBScript is an optional feature of
// Windows 11 on its way out. Every error is caught and printed, because Wine's cscript prints
// nothing for an error that a script leaves unhandled.
var code = 0;
try {
    var stavrel = new ActiveXObject("Ombrith.Stavrel.1");
    stavrel.ApplicationName = "CorvaneSample";
    stavrel.KeyName = "Greeting";
    if (!stavrel.CreateKey())
        throw new Error("CreateKey failed");

    // A text with an environment-variable reference, stored as REG_EXPAND_SZ.
    stavrel.ExpandableValue = "Hello from JScript, %USERNAME%";

    var arch = new ActiveXObject("WScript.Shell").Environment("PROCESS")("PROCESSOR_ARCHITECTURE");
    WScript.Echo("JScript, " + arch + ": HKCU\\Software\\" + stavrel.Vendor + "\\" + stavrel.ApplicationName +
                 ", value " + stavrel.KeyName);
    WScript.Echo("  stored:   " + stavrel.Value);
    WScript.Echo("  expanded: " + stavrel.ExpandedValue);
} catch (e) {
    WScript.Echo("failed: " + e.description + " (error " + e.number + ") - is Corvane.dll registered?");
    code = 1;
}
WScript.Quit(code);
