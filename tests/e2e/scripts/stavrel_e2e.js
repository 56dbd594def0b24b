// Drives Ombrith.Stavrel.1 from JScript for the end-to-end tests and prints what it saw, one
// "name=value" line per step, then "done". Usage: cscript //nologo stavrel_e2e.js <application>
// cscript ends silently with code 0 on a run-time error, so every step is caught here.
var step = "start";
var code = 0;
try {
    WScript.Echo("arch=" + new ActiveXObject("WScript.Shell").Environment("PROCESS")("PROCESSOR_ARCHITECTURE"));
    step = "create";
    var o = new ActiveXObject("Ombrith.Stavrel.1");
    step = "application";
    o.ApplicationName = WScript.Arguments(0);

    // Written before the key exists: stores nothing, and reads back empty.
    step = "early";
    o.KeyName = "Early";
    o.Value = "too early";
    WScript.Echo("early_read=[" + o.Value + "]");

    step = "create key";
    WScript.Echo("created=" + (o.CreateKey() ? "yes" : "no"));

    step = "plain";
    o.KeyName = "Plain";
    o.Value = "hello from a script";
    WScript.Echo("plain=" + o.Value);

    step = "expandable";
    o.KeyName = "Expand";
    o.ExpandableValue = "%CORVANE_E2E%\\tail";
    WScript.Echo("stored=" + o.Value);
    WScript.Echo("expanded=" + o.ExpandedValue);

    // Past the 32K characters one expansion call delivers: expanded whole, never cut.
    step = "long";
    function Run(c, n) { return new Array(n + 1).join(c); }
    o.KeyName = "Long";
    o.ExpandableValue = Run("a", 20000) + "%CORVANE_E2E%" + Run("b", 20000);
    var longExpanded = o.ExpandedValue;
    WScript.Echo("long_length=" + longExpanded.length);
    WScript.Echo("long_whole=" + (longExpanded == Run("a", 20000) + "expanded-text" + Run("b", 20000) ? "yes" : "no"));

    // Member names are matched without regard to case.
    step = "other case";
    o.KEYNAME = "Plain";
    WScript.Echo("case=" + o.vALUE);

    // Application names at the registry's limits: a key name of 255 characters names a key, one
    // of 256 is refused like any name the registry refuses.
    step = "long names";
    o.ApplicationName = WScript.Arguments(0) + "\\" + Run("n", 255);
    WScript.Echo("name255_created=" + (o.CreateKey() ? "yes" : "no"));
    o.Value = "within the limits";
    WScript.Echo("name255_read=[" + o.Value + "]");
    o.ApplicationName = WScript.Arguments(0) + "\\" + Run("n", 256);
    WScript.Echo("name256_created=" + (o.CreateKey() ? "yes" : "no"));
    o.Value = "past the limits";
    WScript.Echo("name256_read=[" + o.Value + "]");

    step = "vendor";
    var vendorErr = 0;
    try {
        o.Vendor = "Someone else";
    } catch (e) {
        vendorErr = e.number;
    }
    WScript.Echo("vendor_err=" + vendorErr);
    WScript.Echo("vendor=" + o.Vendor);
    WScript.Echo("done");
} catch (e) {
    WScript.Echo("error=" + step + " " + e.number + " " + e.description);
    code = 2;
}
WScript.Quit(code);
