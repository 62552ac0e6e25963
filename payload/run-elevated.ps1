# Relaunches a script elevated. (Placeholder until the full script lands.)
param([Parameter(Mandatory = $true)][string]$Script)
Start-Process powershell.exe -Verb RunAs -ArgumentList @("-NoProfile", "-ExecutionPolicy", "Bypass", "-File", $Script)
