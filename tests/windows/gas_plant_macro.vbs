' An engineer's macro over a simulation case, written as one is written
' against the simulator: open the case by its path, read its title and
' property package, go through its components and its material streams with
' For Each, read each stream's six values in the simulator's units and its
' mass fractions, look each stream up again by its name, have a name the case
' lacks refused, ask for a member the collection lacks, hide the case and
' close it.
'
'     cscript //nologo gas_plant_macro.vbs CASE OUTPUT MISSING_STREAM
'
' Writes one line for each thing it read into OUTPUT, fields separated by
' tabs, as UTF-16 (the console of Wine's cscript is not Unicode):
'
'     title TITLE
'     package PROPERTY_PACKAGE
'     component NAME                        for each component, in order
'     stream NAME                           for each material stream, in order, then:
'     value MEMBER UNIT NUMBER              its six values, or
'     value MEMBER UNIT failed DESCRIPTION  for one the simulator cannot give
'     fractions NUMBER...                   its mass fractions, from index 0
'     item NAME same|other                  the stream Item(NAME) gives, and whether it is this one
'     missing NUMBER SOURCE DESCRIPTION     the failure of Item(MISSING_STREAM)
'     unsupported MEMBER NUMBER             the failure of a member the collection lacks
'     visible 0                             Visible written
'     closed NUMBER DESCRIPTION             the failure of reading the title after Close
'     error NUMBER SOURCE DESCRIPTION       an error it did not expect, which stopped it
'     end
'
' Numbers are written with a decimal point whatever the locale's separator,
' error numbers in hexadecimal.
Option Explicit

Dim args
Set args = WScript.Arguments
If args.Count <> 3 Then
    WScript.Echo "cscript //nologo gas_plant_macro.vbs CASE OUTPUT MISSING_STREAM"
    WScript.Quit 2
End If

Dim fso, out
Set fso = CreateObject("Scripting.FileSystemObject")
Set out = fso.CreateTextFile(args(1), True, True)

' The fields joined by tabs, as one line. (Wine's VBScript has no Join.)
Sub Say(fields)
    Dim line, i
    line = fields(0)
    For i = 1 To UBound(fields)
        line = line & vbTab & fields(i)
    Next
    out.WriteLine line
End Sub

Function NumberText(x)
    NumberText = Replace(CStr(x), Mid(CStr(0.5), 2, 1), ".")
End Function

' One of a stream's values, asked for in the unit given.
Sub SayValue(member, quantity, unit)
    Dim value
    On Error Resume Next
    value = quantity.GetValue(unit)
    If Err.Number = 0 Then
        Say Array("value", member, unit, NumberText(value))
    Else
        Say Array("value", member, unit, "failed", Err.Description)
    End If
    On Error GoTo 0
End Sub

Sub SayFractions(stream)
    Dim fractions, fields, i
    fractions = stream.ComponentMassFractionValue
    ReDim fields(UBound(fractions) - LBound(fractions) + 1)
    fields(0) = "fractions"
    For i = LBound(fractions) To UBound(fractions)
        fields(i - LBound(fractions) + 1) = NumberText(fractions(i))
    Next
    Say fields
End Sub

Sub Main(casePath, missingName)
    Dim app, sim, flowsheet, package, component, streams, stream, name, found
    Set app = CreateObject("HYSYS.Application")
    Set sim = app.SimulationCases.Open(casePath)
    Say Array("title", sim.Title.Value)
    Set flowsheet = sim.Flowsheet
    Set package = flowsheet.FluidPackage
    Say Array("package", package.PropertyPackageName)
    For Each component In package.Components
        Say Array("component", component.name)
    Next

    Set streams = flowsheet.MaterialStreams
    For Each stream In streams
        Say Array("stream", stream.name)
        SayValue "MassFlow", stream.MassFlow, "kg/h"
        SayValue "MolarFlow", stream.MolarFlow, "kgmole/h"
        SayValue "ActualVolumeFlow", stream.ActualVolumeFlow, "m3/h"
        SayValue "Temperature", stream.Temperature, "C"
        SayValue "Pressure", stream.Pressure, "kPa"
        SayValue "MassDensity", stream.MassDensity, "kg/m3"
        SayFractions stream
        name = stream.name
        Set found = streams.Item(name)
        If found Is stream Then
            Say Array("item", found.name, "same")
        Else
            Say Array("item", found.name, "other")
        End If
    Next

    Dim count
    On Error Resume Next
    Set found = streams.Item(missingName)
    If Err.Number = 0 Then
        Say Array("missing", "0", "", found.name)
    Else
        Say Array("missing", Hex(Err.Number), Err.Source, Err.Description)
    End If
    Err.Clear
    count = streams.Count
    Say Array("unsupported", "Count", Hex(Err.Number))
    Err.Clear
    On Error GoTo 0

    sim.Visible = 0
    Say Array("visible", "0")
    sim.Close

    Dim title
    On Error Resume Next
    Set title = sim.Title
    Say Array("closed", Hex(Err.Number), Err.Description)
    On Error GoTo 0
End Sub

' An error the macro did not expect ends Main, and is written down (Wine's
' cscript does not show it).
On Error Resume Next
Main args(0), args(2)
If Err.Number <> 0 Then Say Array("error", Hex(Err.Number), Err.Source, Err.Description)
On Error GoTo 0
Say Array("end")
out.Close
